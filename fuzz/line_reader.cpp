// The line readers over arbitrary bytes, read in arbitrary pieces: every
// reader delivers the trimmed non-blank lines of a plain split at LF, each
// followed by its readable padding; the resumable reader, restarted at its
// `consumed` offset after each appended piece, delivers the same lines with
// the same offsets as one pass. Also the time parser over every line.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "rawlog/internal.h"
#include "rawlog/rawlog.h"

namespace {

// Hands out the text in reads of at most `step` bytes, the sizes cycling
// through the given list, so that buffer refills fall anywhere.
class PieceReader final : public rawlog::Reader {
 public:
  PieceReader(std::string_view s, std::vector<std::size_t> steps)
      : s_(s), steps_(std::move(steps)) {}
  base::Result<std::size_t> Read(char* buf, std::size_t n) override {
    std::size_t step = steps_.empty() ? n : steps_[next_++ % steps_.size()];
    std::size_t k = std::min({n, step, s_.size() - pos_});
    std::copy_n(s_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string_view s_;
  std::vector<std::size_t> steps_;
  std::size_t next_ = 0;
  std::size_t pos_ = 0;
};

struct Delivered {
  std::string text;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t line_no = 0;
  bool operator==(const Delivered&) const = default;
};

// Touches the padding after a delivered line, so that the address sanitizer
// sees a read past the buffer.
void touchPadding(std::string_view line) {
  volatile unsigned char sink = 0;
  for (std::size_t i = 0; i < rawlog::kLinePadding; ++i) {
    sink = sink ^ static_cast<unsigned char>(line.data()[line.size() + i]);
  }
  (void)sink;
}

std::string describe(const std::vector<Delivered>& v) {
  std::string s;
  for (const Delivered& d : v) {
    s += std::to_string(d.line_no) + "@" + std::to_string(d.start) + "-" + std::to_string(d.end) +
         " [" + d.text + "]\n";
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  std::vector<std::size_t> steps;
  for (int n = fdp.ConsumeIntegralInRange(0, 4); n > 0; --n) {
    steps.push_back(fdp.ConsumeIntegralInRange<std::size_t>(1, 300));
  }
  std::vector<std::size_t> cuts;
  for (int n = fdp.ConsumeIntegralInRange(0, 6); n > 0; --n) {
    cuts.push_back(fdp.ConsumeIntegral<std::uint16_t>());
  }
  const std::string text = fdp.ConsumeRemainingBytesAsString();
  const std::string_view all = text;

  // The reference: split at LF, trim, drop blanks.
  std::vector<Delivered> want;
  std::int64_t want_consumed = 0;
  {
    std::size_t pos = 0;
    std::int64_t no = 0;
    while (pos < all.size()) {
      std::size_t lf = all.find('\n', pos);
      std::size_t end = lf == std::string_view::npos ? all.size() : lf + 1;
      std::string_view t = rawlog::TrimSpace(all.substr(pos, end - pos));
      if (!t.empty()) {
        want.push_back(
            {std::string(t), static_cast<std::int64_t>(pos), static_cast<std::int64_t>(end), ++no});
      }
      if (lf == std::string_view::npos) break;
      pos = end;
      want_consumed = static_cast<std::int64_t>(end);
    }
  }
  const bool unterminated =
      !all.empty() && all.back() != '\n' &&
      !rawlog::TrimSpace(all.substr(static_cast<std::size_t>(want_consumed))).empty();

  // ScanLines: every line, the unterminated last one too.
  {
    PieceReader r(all, steps);
    std::vector<std::string> got;
    base::Status st = rawlog::ScanLines(r, [&](std::string_view line) {
      touchPadding(line);
      LL_FUZZ_CHECK(line == rawlog::TrimSpace(line) && !line.empty(), line);
      got.emplace_back(line);
    });
    LL_FUZZ_CHECK(st.has_value());
    LL_FUZZ_CHECK(got.size() == want.size(), describe(want));
    for (std::size_t i = 0; i < got.size(); ++i) LL_FUZZ_CHECK(got[i] == want[i].text, got[i]);
  }

  // ScanFromPos in one pass: the terminated lines with their offsets.
  std::vector<Delivered> terminated = want;
  if (unterminated) terminated.pop_back();
  {
    PieceReader r(all, steps);
    std::vector<Delivered> got;
    rawlog::ScanPosResult res = rawlog::ScanFromPos(
        r, [&](std::string_view line, std::int64_t start, std::int64_t end, std::int64_t no) {
          touchPadding(line);
          got.push_back({std::string(line), start, end, no});
        });
    LL_FUZZ_CHECK(res.status.has_value());
    LL_FUZZ_CHECK(got == terminated, "got\n" + describe(got) + "want\n" + describe(terminated));
    LL_FUZZ_CHECK(res.pos.consumed == want_consumed);
    LL_FUZZ_CHECK(res.pos.lines == static_cast<std::int64_t>(terminated.size()));

    PieceReader r2(all, steps);
    rawlog::ScanFromResult from =
        rawlog::ScanFrom(r2, [](std::string_view line) { touchPadding(line); });
    LL_FUZZ_CHECK(from.status.has_value());
    LL_FUZZ_CHECK(from.consumed == want_consumed);
  }

  // ScanFromPos resumed at `consumed` as the text grows piece by piece (a
  // transcript being written), with offsets and line numbers carried over.
  {
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(all.size());
    std::vector<Delivered> got;
    std::int64_t consumed = 0;
    std::int64_t lines = 0;
    for (std::size_t cut : cuts) {
      cut = std::min(cut, all.size());
      if (static_cast<std::int64_t>(cut) < consumed) continue;
      std::string_view piece =
          all.substr(static_cast<std::size_t>(consumed), cut - static_cast<std::size_t>(consumed));
      PieceReader r(piece, steps);
      const std::int64_t base_off = consumed;
      const std::int64_t base_no = lines;
      rawlog::ScanPosResult res = rawlog::ScanFromPos(
          r, [&](std::string_view line, std::int64_t start, std::int64_t end, std::int64_t no) {
            got.push_back({std::string(line), base_off + start, base_off + end, base_no + no});
          });
      LL_FUZZ_CHECK(res.status.has_value());
      consumed += res.pos.consumed;
      lines += res.pos.lines;
    }
    LL_FUZZ_CHECK(got == terminated, "got\n" + describe(got) + "want\n" + describe(terminated));
    LL_FUZZ_CHECK(consumed == want_consumed);
  }

  // The time parser: anything it accepts is written back as it came in.
  for (const Delivered& d : want) {
    base::Time t = rawlog::ParseTime(d.text);
    if (t.IsZero()) continue;
    base::Time again = rawlog::ParseTime(t.RFC3339());
    LL_FUZZ_CHECK(again == t && again.Offset() == t.Offset(), d.text + " -> " + t.RFC3339());
  }
  return 0;
}
