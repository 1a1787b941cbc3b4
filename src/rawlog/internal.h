// Inner operations of the rawlog module, for its own sources, its tests and
// the fuzz targets. Other modules include rawlog/rawlog.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "rawlog/rawlog.h"

namespace rawlog {

// Reads from a text held in memory (tests, in-memory fixtures). The text must
// outlive the reader.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string_view s) : s_(s) {}
  base::Result<std::size_t> Read(char* buf, std::size_t n) override;

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Reads lines up to each LF as ScanFromPos does, without positions: `consumed`
// is the offset just after the last LF read.
struct ScanFromResult {
  std::int64_t consumed = 0;
  base::Status status;
};
ScanFromResult ScanFrom(Reader& r, LineFunc on_line);

}  // namespace rawlog
