/*
 * Tests rawlog's line reading and its helpers. ScanLines delivers trimmed, non-blank lines,
 * including an unterminated last one, and fails past kMaxLineLength. ScanFromPos and ScanFrom
 * deliver only lines ended by LF and report how many bytes that covered, so a growing file can be
 * resumed from there. The stream tables replay each input through ChunkReader at several chunk
 * sizes so that lines and CR LF pairs fall across reads. FailingReader shows what an I/O error
 * leaves behind. ScanFile, File, StringReader, ParseTime and SubagentFiles are tested against real
 * files in a TempDir.
 */
#include "rawlog/rawlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rawlog/internal.h"
#include "support/temp_dir.h"

namespace rawlog {
namespace {

using Lines = std::vector<std::string>;

// Hands out at most `chunk` bytes per call, so that lines straddle reads.
class ChunkReader final : public Reader {
 public:
  // Holds only a view, so the string it reads must outlive the reader.
  ChunkReader(std::string_view s, std::size_t chunk) : s_(s), chunk_(chunk) {}
  base::Result<std::size_t> Read(char* buf, std::size_t n) override {
    // Takes the smallest of the caller's space, the chunk cap and what is left. Once the input is
    // used up this returns 0, which is how end of stream is reported.
    std::size_t k = std::min({n, chunk_, s_.size() - pos_});
    std::copy_n(s_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string_view s_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// Returns `data` in one read, then fails.
class FailingReader final : public Reader {
 public:
  explicit FailingReader(std::string_view data) : data_(data) {}
  // The first call returns all the data it can fit. Every later call fails with an IO error, so no
  // normal end of stream is ever seen.
  base::Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (done_) return base::Error::IO("disk on fire");
    done_ = true;
    std::size_t k = std::min(n, data_.size());
    std::copy_n(data_.data(), k, buf);
    return k;
  }

 private:
  std::string_view data_;
  bool done_ = false;
};

// start and end are byte offsets in the stream, with end past the line terminator: for "a\r\n"
// they are 0 and 3. no is the 1-based count of delivered lines, so skipped blank lines do not
// advance it.
struct PosLine {
  std::string line;
  std::int64_t start, end, no;
  // The defaulted == lets whole vectors of PosLine be compared with EXPECT_EQ.
  bool operator==(const PosLine&) const = default;
};

// Lets gtest print PosLine values when a comparison fails.
std::ostream& operator<<(std::ostream& os, const PosLine& l) {
  return os << "{\"" << l.line << "\", " << l.start << ", " << l.end << ", " << l.no << "}";
}

struct PosScan {
  std::vector<PosLine> lines;
  ScanPosResult res;
};

// Each line is copied into a std::string as it arrives, so the collected lines remain usable after
// ScanFromPos returns.
PosScan RunScanFromPos(Reader& r) {
  PosScan out;
  out.res = ScanFromPos(r, [&](std::string_view line, std::int64_t s, std::int64_t e,
                               std::int64_t no) { out.lines.push_back({std::string(line), s, e, no}); });
  return out;
}

// Chunk sizes every stream table runs with: one read for everything, and
// reads that split lines, line ends and CR LF pairs.
constexpr std::size_t kChunks[] = {1 << 30, 1, 2, 3, 7};

// Touches the kLinePadding bytes after a line; out of bounds shows up under
// the address sanitizer.
void TouchPadding(std::string_view line) {
  // volatile keeps the compiler from dropping the reads, which must really happen for the
  // sanitizer to check them.
  volatile char sink = 0;
  const char* p = line.data() + line.size();
  for (std::size_t i = 0; i < kLinePadding; ++i) sink = static_cast<char>(sink ^ p[i]);
  (void)sink;
}

TEST(TrimSpaceTest, RemovesOnlySpaceTabCrLf) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b \t", "a b"},
      {"\r\n{\"x\":1}\r\n", "{\"x\":1}"},
      {"\va\f", "\va\f"},                  // other ASCII white space stays
      {"\xc2\xa0" "a", "\xc2\xa0" "a"},    // so does Unicode white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.want) << "input: \"" << c.in << "\"";
  }
}

// Lines made only of space, tab, CR or LF are skipped. A CR inside a line stays, as in "a\rb". A
// trailing CR with no LF after it is trimmed like other space.
TEST(ScanLinesTest, DeliversTrimmedNonBlankLines) {
  const struct {
    std::string_view in;
    Lines want;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},  // last line without LF
      {"a", {"a"}},
      {"\n\n \n\t\r\n  ", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb\r", {"a", "b"}},
      {"x\n\n\ny\n", {"x", "y"}},
      {"  {\"k\": \"v w\"} \t\n", {"{\"k\": \"v w\"}"}},
      {"a\rb\n", {"a\rb"}},
      {"\va\n", {"\va"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : kChunks) {
      ChunkReader r(c.in, chunk);
      Lines got;
      auto st = ScanLines(r, [&](std::string_view l) { got.emplace_back(l); });
      // The streamed message calls error() but is only evaluated when the expectation fails, that
      // is, when st holds an error.
      EXPECT_TRUE(st.has_value()) << st.error().message();
      EXPECT_EQ(got, c.want) << "input: \"" << c.in << "\" chunk " << chunk;
    }
  }
}

TEST(ScanFromPosTest, PositionsCountsAndConsumed) {
  const struct {
    std::string_view in;
    std::vector<PosLine> want;
    std::int64_t consumed;
  } cases[] = {
      {"", {}, 0},
      {"no line end", {}, 0},
      {"a\nb", {{"a", 0, 2, 1}}, 2},  // "b" may still be being written
      {"a\nb\n", {{"a", 0, 2, 1}, {"b", 2, 4, 2}}, 4},
      {"\n \n\t\r\n", {}, 6},  // blank lines are consumed, not delivered
      {"a\r\nb\r\n", {{"a", 0, 3, 1}, {"b", 3, 6, 2}}, 6},
      {" x \n\ny\n", {{"x", 0, 4, 1}, {"y", 5, 7, 2}}, 7},
      {"\n\nz\n\n", {{"z", 2, 4, 1}}, 5},
      {"{\"a\":1}\n{\"b\"", {{"{\"a\":1}", 0, 8, 1}}, 8},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : kChunks) {
      ChunkReader r(c.in, chunk);
      PosScan got = RunScanFromPos(r);
      EXPECT_TRUE(got.res.status.has_value()) << got.res.status.error().message();
      EXPECT_EQ(got.lines, c.want) << "input: \"" << c.in << "\" chunk " << chunk;
      EXPECT_EQ(got.res.pos.consumed, c.consumed) << "input: \"" << c.in << "\"";
      EXPECT_EQ(got.res.pos.lines, static_cast<std::int64_t>(c.want.size()))
          << "input: \"" << c.in << "\"";

      // ScanFrom must agree with ScanFromPos on the lines and on consumed; it just gives no
      // positions or numbers.
      ChunkReader r2(c.in, chunk);
      Lines plain;
      ScanFromResult fr = ScanFrom(r2, [&](std::string_view l) { plain.emplace_back(l); });
      EXPECT_TRUE(fr.status.has_value());
      EXPECT_EQ(fr.consumed, c.consumed) << "input: \"" << c.in << "\"";
      ASSERT_EQ(plain.size(), c.want.size()) << "input: \"" << c.in << "\"";
      for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], c.want[i].line);
    }
  }
}

// The text ends in an unterminated "e", so a scan of the whole text delivers four lines: {"a":1},
// b, ccc and d.
TEST(ScanFromPosTest, ResumingFromConsumedGivesTheSameLines) {
  const std::string text = "{\"a\":1}\r\n\n  b  \nccc\n\n\r\nd\ne";
  ChunkReader whole_reader(text, 1 << 30);
  const PosScan whole = RunScanFromPos(whole_reader);
  ASSERT_EQ(whole.lines.size(), 4u);

  // Cut the stream at every byte, as if the file had been read while growing.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    // Scanning a prefix stops at its last LF. A partial line at the cut is left for the second
    // scan, which starts at the reported consumed.
    ChunkReader first_reader(std::string_view(text).substr(0, cut), 1 << 30);
    PosScan first = RunScanFromPos(first_reader);
    const std::int64_t resume = first.res.pos.consumed;
    ChunkReader rest_reader(std::string_view(text).substr(static_cast<std::size_t>(resume)), 3);
    PosScan rest = RunScanFromPos(rest_reader);

    std::vector<PosLine> joined = first.lines;
    // The second scan counts offsets and line numbers from its own start, so they are shifted by
    // resume and by the first scan's line count.
    for (PosLine l : rest.lines) {
      l.start += resume;
      l.end += resume;
      l.no += first.res.pos.lines;
      joined.push_back(l);
    }
    EXPECT_EQ(joined, whole.lines) << "cut at " << cut;
    // The trailing "e" is never consumed by either scan, so the two consumed counts add up to what
    // the scan of the whole text reports.
    EXPECT_EQ(resume + rest.res.pos.consumed, whole.res.pos.consumed) << "cut at " << cut;
  }
}

// The data arrives in one read and the next read fails. The complete lines a and b are still
// delivered, but the unterminated "part" is dropped and the error is returned.
TEST(ReadErrorTest, EndsReadingAndKeepsEarlierLines) {
  const std::string_view data = "a\nb\npart";
  {
    FailingReader r(data);
    Lines got;
    auto st = ScanLines(r, [&](std::string_view l) { got.emplace_back(l); });
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().code(), base::Error::Code::kIO);
    EXPECT_EQ(st.error().message(), "disk on fire");
    EXPECT_EQ(got, (Lines{"a", "b"}));
  }
  {
    FailingReader r(data);
    PosScan got = RunScanFromPos(r);
    ASSERT_FALSE(got.res.status.has_value());
    EXPECT_EQ(got.res.status.error().message(), "disk on fire");
    // consumed covers exactly the two delivered lines, so a later scan could resume at offset 4.
    EXPECT_EQ(got.res.pos.consumed, 4);
    EXPECT_EQ(got.res.pos.lines, 2);
    EXPECT_EQ(got.lines, (std::vector<PosLine>{{"a", 0, 2, 1}, {"b", 2, 4, 2}}));
  }
  {
    FailingReader r(data);
    ScanFromResult got = ScanFrom(r, [](std::string_view) {});
    EXPECT_FALSE(got.status.has_value());
    EXPECT_EQ(got.consumed, 4);
  }
}

// Lines longer than the initial buffer, some straddling its size, read whole
// and in odd-sized pieces.
TEST(LongLinesTest, LinesAroundTheBufferSizeArriveWhole) {
  // Sizes just below, at and above kInitialBuffer make the buffer grow while a line is still being
  // read. Endings alternate between LF and CR LF, so a CR can sit just before the buffer's end.
  const std::size_t sizes[] = {kInitialBuffer - 2, kInitialBuffer - 1, kInitialBuffer,
                               kInitialBuffer + 1, 3 * kInitialBuffer + 5};
  std::string text;
  Lines want;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    want.push_back(std::string(sizes[i], static_cast<char>('a' + i)));
    text += want.back();
    text += i % 2 ? "\r\n" : "\n";
  }
  // The first chunk size delivers everything in one read. The second is an odd size, so read
  // boundaries fall at varying points inside the lines.
  for (std::size_t chunk : {std::size_t{1} << 30, std::size_t{100003}}) {
    ChunkReader r(text, chunk);
    Lines got;
    auto st = ScanLines(r, [&](std::string_view l) { got.emplace_back(l); });
    EXPECT_TRUE(st.has_value());
    // EXPECT_TRUE does not print its operands, so a failure reports only the chunk size rather
    // than the multi-kilobyte lines.
    EXPECT_TRUE(got == want) << "ScanLines, chunk " << chunk;

    ChunkReader r2(text, chunk);
    PosScan pos = RunScanFromPos(r2);
    EXPECT_TRUE(pos.res.status.has_value());
    EXPECT_EQ(pos.res.pos.consumed, static_cast<std::int64_t>(text.size()));
    ASSERT_EQ(pos.lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_TRUE(pos.lines[i].line == want[i]) << "ScanFromPos line " << i << " chunk " << chunk;
    }
  }
}

// The limit counts the line together with its LF: kMax-1 bytes plus an LF fits, while kMax bytes
// plus an LF does not. An unterminated last line is held to the same bound.
TEST(LongLinesTest, ScanLinesStopsAtTheMaximumLineLength) {
  const std::size_t kMax = kMaxLineLength;
  const struct {
    std::size_t len;
    bool lf;
    bool ok;
  } cases[] = {
      {kMax - 1, true, true},   // with its LF the line just fills the buffer
      {kMax, true, false},
      {kMax - 1, false, true},  // a last line without LF
      {kMax, false, false},
      {40u << 20, true, false},
  };
  for (const auto& c : cases) {
    // "first" comes before the long line, and "last" comes after it only when lf is set.
    std::string text = "first\n" + std::string(c.len, 'x') + (c.lf ? "\nlast\n" : "");
    StringReader r(text);
    std::vector<std::size_t> got;
    auto st = ScanLines(r, [&](std::string_view l) { got.push_back(l.size()); });
    if (c.ok) {
      EXPECT_TRUE(st.has_value()) << "length " << c.len << " lf " << c.lf;
      std::vector<std::size_t> want = {5, c.len};
      if (c.lf) want.push_back(4);
      EXPECT_EQ(got, want) << "length " << c.len << " lf " << c.lf;
    } else {
      ASSERT_FALSE(st.has_value()) << "length " << c.len << " lf " << c.lf;
      EXPECT_EQ(st.error().code(), base::Error::Code::kTooLong);
      // Neither the long line nor anything after it.
      EXPECT_EQ(got, std::vector<std::size_t>{5}) << "length " << c.len << " lf " << c.lf;
    }
  }
}

// A 40 MiB line is delivered whole. Its start is offset 6, after "first\n". Its end is 6 + n + 1 =
// 7 + n, past its LF. "last\n" then ends at 12 + n, which is also consumed.
TEST(LongLinesTest, ScanFromPosHasNoLineLimit) {
  const std::size_t len = 40u << 20;
  std::string text = "first\n" + std::string(len, 'x') + "\nlast\n";
  StringReader r(text);
  std::vector<PosLine> got;
  auto res = ScanFromPos(r, [&](std::string_view l, std::int64_t s, std::int64_t e,
                                std::int64_t no) {
    // The long line is stored as its length, 41943040, rather than copied, so the expected vector
    // stays small.
    got.push_back({l.size() < 10 ? std::string(l) : std::to_string(l.size()), s, e, no});
  });
  EXPECT_TRUE(res.status.has_value());
  const std::int64_t n = static_cast<std::int64_t>(len);
  EXPECT_EQ(got, (std::vector<PosLine>{{"first", 0, 6, 1},
                                       {"41943040", 6, 7 + n, 2},
                                       {"last", 7 + n, 12 + n, 3}}));
  EXPECT_EQ(res.pos.consumed, 12 + n);
}

// Every delivered line must be followed by kLinePadding readable bytes, also
// when it ends exactly where the buffer ends. Meaningful under the address
// sanitizer, which flags the read past an allocation.
TEST(PaddingTest, EveryLineIsFollowedByPadding) {
  // The inputs include a line ending right at kInitialBuffer with and without an LF, a partial
  // line after a full buffer, and a line twice the buffer size.
  const std::string texts[] = {
      "a",
      "a\n",
      std::string(kInitialBuffer - 1, 'x') + "\n",
      std::string(kInitialBuffer, 'x'),
      std::string(kInitialBuffer, 'x') + "\n",
      std::string(kInitialBuffer - 3, 'x') + "\nab",
      std::string(2 * kInitialBuffer, 'x') + "\n",
  };
  testsupport::TempDir dir;
  for (const auto& text : texts) {
    std::size_t n = 0;
    auto count = [&](std::string_view l) {
      TouchPadding(l);
      ++n;
    };
    // Lines are checked through ScanLines, ScanFrom and a real file via ScanFile, so every reading
    // path gets its padding checked.
    for (std::size_t chunk : {std::size_t{1} << 30, std::size_t{4093}}) {
      ChunkReader r1(text, chunk);
      EXPECT_TRUE(ScanLines(r1, count).has_value());
      ChunkReader r2(text, chunk);
      EXPECT_TRUE(ScanFrom(r2, count).status.has_value());
    }
    std::string path = dir.Write("padding.jsonl", text);
    EXPECT_TRUE(ScanFile(path, count).has_value());
    // n is shared by all three scanners and all chunk sizes, so this only shows that at least one
    // line was delivered for the text.
    EXPECT_GT(n, 0u) << "text of " << text.size() << " bytes";
  }
}

TEST(ScanFileTest, ReadsAFileLargerThanTheBuffer) {
  testsupport::TempDir dir;
  // Lines of 1 to 997 bytes, so that line ends fall everywhere in the buffer.
  std::string text;
  Lines want;
  // Each line is its index followed by i % 997 dots. Every fifth line ends with CR LF, and every
  // seventh is followed by a whitespace-only line. That line is skipped, so it is not in want.
  for (int i = 0; text.size() < 3 * kInitialBuffer; ++i) {
    want.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 997), '.'));
    text += want.back() + (i % 5 == 0 ? "\r\n" : "\n");
    if (i % 7 == 0) text += "   \n";
  }
  std::string path = dir.Write("big.jsonl", text);
  Lines got;
  auto st = ScanFile(path, [&](std::string_view l) { got.emplace_back(l); });
  EXPECT_TRUE(st.has_value());
  EXPECT_TRUE(got == want) << "got " << got.size() << " lines, want " << want.size();
}

// A missing file gives kNotFound, with the file name in the message.
TEST(ScanFileTest, OpenErrorsComeBackBeforeAnyLine) {
  testsupport::TempDir dir;
  int calls = 0;
  auto st = ScanFile(dir.str() + "/missing.jsonl", [&](std::string_view) { ++calls; });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().code(), base::Error::Code::kNotFound);
  EXPECT_NE(st.error().message().find("missing.jsonl"), std::string::npos);

  // A folder opens but cannot be read.
  auto st2 = ScanFile(dir.Mkdir("folder.jsonl"), [&](std::string_view) { ++calls; });
  EXPECT_FALSE(st2.has_value());
  // calls is still 0, so neither failure delivered a line before reporting its error.
  EXPECT_EQ(calls, 0);
}

// A callback that scans another file (as for a session's sub-agents) must not
// disturb the lines of the scan it runs in.
TEST(ScanFileTest, NestedScansKeepTheOuterLines) {
  // Each outer line runs a full inner scan of two lines, so three outer lines give 6 inner lines.
  // Each outer line must still read correctly after its inner scan.
  testsupport::TempDir dir;
  std::string outer = dir.Write("outer.jsonl", "outer-1\nouter-2\nouter-3\n");
  std::string inner = dir.Write("inner.jsonl", "INNER-A-LONGER-LINE\nINNER-B\n");
  Lines got;
  int inner_lines = 0;
  auto st = ScanFile(outer, [&](std::string_view line) {
    auto inner_st = ScanFile(inner, [&](std::string_view) { ++inner_lines; });
    EXPECT_TRUE(inner_st.has_value());
    got.emplace_back(line);  // read after the inner scan
  });
  EXPECT_TRUE(st.has_value());
  EXPECT_EQ(got, (Lines{"outer-1", "outer-2", "outer-3"}));
  EXPECT_EQ(inner_lines, 6);
}

TEST(FileTest, ReadSizeSeekAndMove) {
  testsupport::TempDir dir;
  std::string path = dir.Write("f.txt", "0123456789");
  auto f = File::Open(path);
  ASSERT_TRUE(f.has_value()) << f.error().message();
  auto size = f->Size();
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size, 10);

  // After Seek(6), a 16-byte read returns only the four remaining bytes. The next read returns 0
  // at end of file.
  ASSERT_TRUE(f->Seek(6).has_value());
  char buf[16];
  auto n = f->Read(buf, sizeof buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string_view(buf, *n), "6789");
  n = f->Read(buf, sizeof buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 0u);

  File moved = std::move(*f);
  // After the move, the source reports fd -1 and the moved-to File works on its own, seeking back
  // to 0 and reading "012".
  EXPECT_EQ(f->fd(), -1);
  ASSERT_TRUE(moved.Seek(0).has_value());
  n = moved.Read(buf, 3);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string_view(buf, *n), "012");

  auto missing = File::Open(dir.str() + "/nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code(), base::Error::Code::kNotFound);
}

// A 3-byte buffer makes "hello" arrive as "hel" and then "lo", followed by a 0 that ends the loop.
TEST(StringReaderTest, ReadsInPiecesThenEnds) {
  StringReader r("hello");
  char buf[3];
  std::string got;
  for (;;) {
    auto n = r.Read(buf, sizeof buf);
    ASSERT_TRUE(n.has_value());
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "hello");
}

// UnixSeconds is always the UTC instant: 05:34:05+02:30 and 22:04:05.5-05:00 both give the same
// seconds as 03:04:05Z. The offset is kept in seconds east of UTC, 9000 and -18000 here. Nine
// fraction digits are kept.
TEST(ParseTimeTest, AcceptsRfc3339) {
  const struct {
    std::string_view in;
    std::int64_t unix;
    std::int32_t nanos;
    std::int32_t offset;
  } cases[] = {
      {"2025-01-02T03:04:05Z", 1735787045, 0, 0},
      {"2025-01-02T03:04:05.123Z", 1735787045, 123000000, 0},
      {"2025-01-02T03:04:05.000000001Z", 1735787045, 1, 0},
      {"2025-01-02T03:04:05.123456789Z", 1735787045, 123456789, 0},
      {"2025-01-02T03:04:05.1234567899Z", 1735787045, 123456789, 0},  // cut, not rounded
      {"2025-01-02T05:34:05+02:30", 1735787045, 0, 9000},
      {"2025-01-01T22:04:05.5-05:00", 1735787045, 500000000, -18000},
      {"2025-01-02T03:04:05+00:00", 1735787045, 0, 0},
      {"2024-02-29T23:59:59Z", 1709251199, 0, 0},
      {"2000-02-29T00:00:00Z", 951782400, 0, 0},
      {"1999-12-31T23:59:59Z", 946684799, 0, 0},
  };
  for (const auto& c : cases) {
    base::Time t = ParseTime(c.in);
    EXPECT_EQ(t.UnixSeconds(), c.unix) << c.in;
    EXPECT_EQ(t.Nanos(), c.nanos) << c.in;
    EXPECT_EQ(t.Offset(), c.offset) << c.in;
  }
}

// Any deviation gives the zero time instead of an error. This covers lowercase t or z, a space or
// comma separator, offsets without a colon or out of range, surrounding spaces, trailing text,
// short fields, hour 24, second 60 and days the calendar does not have.
TEST(ParseTimeTest, AnythingElseIsTheZeroTime) {
  const std::string_view cases[] = {
      "",
      "2025-01-02",
      "2025-01-02T03:04:05",  // no zone
      "2025-01-02T03:04Z",    // no seconds
      "2025-13-01T00:00:00Z",
      "2025-00-01T00:00:00Z",
      "2025-01-00T00:00:00Z",
      "2025-01-32T00:00:00Z",
      "2025-04-31T00:00:00Z",
      "2025-02-29T00:00:00Z",  // not a leap year
      "1900-02-29T00:00:00Z",  // nor is a century not divisible by 400
      "2025-01-02T24:00:00Z",
      "2025-01-02T03:60:00Z",
      "2025-01-02T03:04:60Z",
      "2025-01-02t03:04:05Z",
      "2025-01-02T03:04:05z",
      "2025-01-02 03:04:05Z",
      "2025-01-02T03:04:05.Z",
      "2025-01-02T03:04:05,5Z",
      "2025-01-02T03:04:05+0200",
      "2025-01-02T03:04:05+02",
      "2025-01-02T03:04:05 +02:00",
      "2025-01-02T03:04:05+24:00",
      "2025-01-02T03:04:05+02:60",
      "2025-01-02T03:04:05Z ",
      " 2025-01-02T03:04:05Z",
      "2025-01-02T03:04:05Zjunk",
      "2025-1-02T03:04:05Z",
      "2025-01-02T3:04:05Z",
      "+025-01-02T03:04:05Z",
      "abcd-01-02T03:04:05Z",
  };
  for (std::string_view in : cases) {
    EXPECT_TRUE(ParseTime(in).IsZero()) << "input: \"" << in << "\"";
  }
}

// For proj/sess.jsonl the list comes from proj/sess/subagents. It keeps only files named
// agent-<anything>.jsonl, including an empty middle part. Byte order puts "agent-." before
// "agent-B" before "agent-a".
TEST(SubagentFilesTest, ListsAgentTranscriptsInByteOrder) {
  testsupport::TempDir dir;
  std::string transcript = dir.Write("proj/sess.jsonl", "{}\n");
  const std::string sub = dir.str() + "/proj/sess/subagents";
  for (std::string_view name : {"agent-b.jsonl", "agent-a.jsonl", "agent-B.jsonl", "agent-.jsonl",
                                "agent-a.meta.json", "agent-x.json", "agentx.jsonl",
                                "agent-a.jsonl.bak", "notes.txt"}) {
    dir.Write("proj/sess/subagents/" + std::string(name), "{}\n");
  }
  // A folder with a matching name is left out of the list.
  dir.Mkdir("proj/sess/subagents/agent-y.jsonl");

  EXPECT_EQ(SubagentFiles(transcript),
            (std::vector<std::string>{sub + "/agent-.jsonl", sub + "/agent-B.jsonl",
                                      sub + "/agent-a.jsonl", sub + "/agent-b.jsonl"}));
}

// A missing session folder, a session folder without subagents, and an empty subagents folder each
// give an empty list.
TEST(SubagentFilesTest, EmptyWhenThereIsNoSubagentFolder) {
  testsupport::TempDir dir;
  std::string lone = dir.Write("proj/lone.jsonl", "{}\n");
  EXPECT_TRUE(SubagentFiles(lone).empty());

  std::string bare = dir.Write("proj/bare.jsonl", "{}\n");
  dir.Mkdir("proj/bare");  // the session folder without "subagents"
  EXPECT_TRUE(SubagentFiles(bare).empty());

  std::string empty = dir.Write("proj/empty.jsonl", "{}\n");
  dir.Mkdir("proj/empty/subagents");
  EXPECT_TRUE(SubagentFiles(empty).empty());
}

}  // namespace
}  // namespace rawlog
