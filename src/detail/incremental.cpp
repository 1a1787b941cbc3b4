// The incremental pass: read what was appended since the last Update, one
// complete line at a time, decoding each line once in the reader's buffer.
#include "detail/detail.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "detail/builder.h"
#include "rawlog/rawlog.h"

namespace detail {

namespace {

// About one event, tool call or request per this many bytes of transcript:
// the figure only sizes tables ahead, it limits nothing.
constexpr std::int64_t kBytesPerEntry = 4096;

// Makes room for `more` entries, only when the map would have to grow
// anyway (a reserve that is not needed can still rebuild the table).
template <class Map>
void growFor(Map& m, std::size_t more) {
  std::size_t want = m.size() + more;
  if (static_cast<float>(want) > static_cast<float>(m.bucket_count()) * m.max_load_factor()) {
    m.reserve(want);
  }
}

// Hands out at most `limit` bytes of the file, then the rest of the line that
// the limit falls in, then reports the end: a pass over it stops at a line
// end soon after the limit and always makes progress, whatever the lines'
// lengths.
class LimitedReader final : public rawlog::Reader {
 public:
  LimitedReader(rawlog::Reader& r, std::int64_t limit) : r_(r), limit_(limit) {}
  // Whether the pass was cut short here rather than at the file's end.
  bool Cut() const { return cut_; }

  base::Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (cut_) return std::size_t{0};
    auto got = r_.Read(buf, n);
    if (!got || *got == 0) return got;
    std::size_t len = *got;
    if (given_ + static_cast<std::int64_t>(len) > limit_) {
      std::size_t from = given_ < limit_ ? static_cast<std::size_t>(limit_ - given_) : 0;
      if (const void* nl = std::memchr(buf + from, '\n', len - from)) {
        len = static_cast<std::size_t>(static_cast<const char*>(nl) - buf) + 1;
        cut_ = true;
      }
    }
    given_ += static_cast<std::int64_t>(len);
    return len;
  }

 private:
  rawlog::Reader& r_;
  const std::int64_t limit_;
  std::int64_t given_ = 0;
  bool cut_ = false;
};

}  // namespace

SessionParser::SessionParser() : b_(std::make_unique<Builder>()) {}
SessionParser::~SessionParser() = default;
SessionParser::SessionParser(SessionParser&&) noexcept = default;
SessionParser& SessionParser::operator=(SessionParser&&) noexcept = default;

base::Status SessionParser::Update(const std::string& path) {
  auto file = open(path);
  if (!file) return file.error();
  return pass(*file);
}

base::Result<bool> SessionParser::UpdateUntil(const std::string& path, std::int64_t step,
                                              base::FunctionRef<bool()> done) {
  auto file = open(path);
  if (!file) return file.error();
  for (;;) {
    // A pass cut short has read the file past the line end it stopped at.
    if (auto s = file->Seek(b_->offset); !s) return s.error();
    LimitedReader limited(*file, step);
    if (auto s = pass(limited); !s) return s.error();
    if (!limited.Cut()) return false;
    if (done()) return true;
  }
}

base::Result<rawlog::File> SessionParser::open(const std::string& path) {
  Builder& b = *b_;
  auto file = rawlog::File::Open(path);
  if (!file) return file.error();
  if (b.offset > 0) {
    if (auto s = file->Seek(b.offset); !s) return s.error();
  }
  b.path = path;

  // Sized for what is about to be read, so that the lists and maps do not
  // grow step by step through a first pass.
  if (auto size = file->Size(); size && *size > b.offset) {
    auto expected = static_cast<std::size_t>((*size - b.offset) / kBytesPerEntry);
    growFor(b.ctx.pending, expected);
    b.requests.Reserve(expected);
    // Events are large records; moving them on every doubling of the list
    // is a noticeable part of a first pass.
    std::size_t want = b.events.size() + expected;
    if (want > b.events.capacity()) {
      b.events.reserve(std::max(want, b.events.capacity() * 2));
      b.info.reserve(b.events.capacity());
    }
  }
  return file;
}

base::Status SessionParser::pass(rawlog::Reader& in) {
  Builder& b = *b_;
  // The decoder's parser grows with the longest line; it lives for one pass
  // only, so that an idle parser in a cache holds no parse buffers.
  internal::RecordDecoder decoder;
  const std::int64_t base_offset = b.offset;
  const std::int64_t base_line = b.line;
  rawlog::ScanPosResult res = rawlog::ScanFromPos(
      in, [&](std::string_view line, std::int64_t start, std::int64_t, std::int64_t line_no) {
        b.cur_start = base_offset + start;
        b.cur_line = base_line + line_no;
        std::size_t before = b.events.size();
        if (const internal::Record* r = decoder.Decode(line, rawlog::kLinePadding)) {
          b.handleLine(*r);
        }
        // Only user events open turns; a task notification belongs to the
        // turn it arrives in.
        if (b.events.size() > before && b.events.back().kind == "user") {
          b.turn_starts.push_back(TurnPos{b.cur_line, b.cur_start});
        }
      });
  // An unterminated last line is neither handled nor counted: the next pass
  // reads it whole.
  b.offset += res.pos.consumed;
  b.line += res.pos.lines;
  return std::move(res.status);
}

std::int64_t SessionParser::Offset() const { return b_->offset; }
std::int64_t SessionParser::Lines() const { return b_->line; }
const std::vector<model::Event>& SessionParser::Events() const { return b_->events; }
const std::vector<TurnPos>& SessionParser::TurnStarts() const { return b_->turn_starts; }

base::Result<std::vector<model::SemanticGroup>> BuildGroups(const std::string& path) {
  SessionParser p;
  if (auto s = p.Update(path); !s) return s.error();
  return p.Groups();
}

}  // namespace detail
