#include "rawlog/rawlog.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "rawlog/internal.h"

namespace rawlog {

// ---------------------------------------------------------------------------
// File

base::Result<File> File::Open(const std::string& path) {
  auto fd = base::OpenFile(path, O_RDONLY);
  if (!fd) return fd.error();
  return File(std::move(*fd));
}

base::Result<std::size_t> File::Read(char* buf, std::size_t n) {
  // Linux never transfers more than about 2 GiB in one call anyway.
  n = std::min<std::size_t>(n, std::size_t{1} << 30);
  for (;;) {
    ssize_t got = ::read(fd_.get(), buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return base::Error::FromErrno("read", errno);
  }
}

base::Result<std::int64_t> File::Size() const {
  struct stat st{};
  if (::fstat(fd_.get(), &st) != 0) return base::Error::FromErrno("stat", errno);
  return static_cast<std::int64_t>(st.st_size);
}

base::Status File::Seek(std::int64_t offset) {
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return base::Error::FromErrno("seek", errno);
  }
  return base::Ok();
}

// ---------------------------------------------------------------------------
// StringReader

base::Result<std::size_t> StringReader::Read(char* buf, std::size_t n) {
  std::size_t k = std::min(n, s_.size() - pos_);
  if (k > 0) std::memcpy(buf, s_.data() + pos_, k);
  pos_ += k;
  return k;
}

// ---------------------------------------------------------------------------
// Line buffers

namespace {

// A buffer kept beyond this size after a call is given back, so that one huge
// line does not pin its memory to the thread for the rest of its life.
constexpr std::size_t kKeepLimit = 4 << 20;

// cap usable bytes followed by kLinePadding bytes that no read ever fills, so
// that any line inside [0, cap) has the padding the readers promise.
struct Buffer {
  std::unique_ptr<char[]> data;
  std::size_t cap = 0;

  // Replaces the storage with one of `new_cap` usable bytes, keeping the first
  // `keep` bytes. False when the memory cannot be had.
  bool Reallocate(std::size_t new_cap, std::size_t keep) {
    std::unique_ptr<char[]> p(new (std::nothrow) char[new_cap + kLinePadding]);
    if (!p) return false;
    if (keep > 0) std::memcpy(p.get(), data.get(), keep);
    // Defined bytes after every line, for parsers that look at them.
    std::memset(p.get() + new_cap, 0, kLinePadding);
    data = std::move(p);
    cap = new_cap;
    return true;
  }
};

// Summary scans read thousands of files per thread: they share one buffer per
// thread instead of allocating one per file.
thread_local Buffer t_buffer;
thread_local bool t_buffer_busy = false;

// The thread's buffer, or a private one when a line callback starts another
// scan on the same thread (the outer scan's lines live in the shared one).
class ScratchBuffer {
 public:
  ScratchBuffer() : buf_(t_buffer_busy ? local_ : t_buffer), shared_(!t_buffer_busy) {
    if (shared_) t_buffer_busy = true;
  }
  ~ScratchBuffer() {
    if (!shared_) return;
    if (buf_.cap > kKeepLimit) {
      buf_.data.reset();
      buf_.cap = 0;
    }
    t_buffer_busy = false;
  }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  // The buffer with at least kInitialBuffer usable bytes, or null.
  Buffer* Get() {
    if (buf_.cap < kInitialBuffer && !buf_.Reallocate(kInitialBuffer, 0)) return nullptr;
    return &buf_;
  }

 private:
  Buffer local_;
  Buffer& buf_;
  bool shared_;
};

base::Error OutOfMemory() { return base::Error::Unavailable("out of memory for a line buffer"); }

base::Error ReaderOverrun() { return base::Error::IO("reader returned more bytes than asked for"); }

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

base::Status ScanLines(Reader& r, LineFunc on_line) {
  ScratchBuffer scratch;
  Buffer* b = scratch.Get();
  if (b == nullptr) return OutOfMemory();

  // [start, end) holds unread bytes; [start, scanned) is known to hold no LF,
  // so every byte is searched once even when a long line needs many reads.
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t scanned = 0;
  for (;;) {
    char* data = b->data.get();
    while (scanned < end) {
      const void* nl = std::memchr(data + scanned, '\n', end - scanned);
      if (nl == nullptr) {
        scanned = end;
        break;
      }
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(nl) - data);
      std::string_view line = TrimSpace(std::string_view(data + start, stop - start));
      if (!line.empty()) on_line(line);
      start = scanned = stop + 1;
    }

    // Only an unfinished line is left; move it to the front.
    if (start > 0) {
      std::memmove(data, data + start, end - start);
      end -= start;
      scanned -= start;
      start = 0;
    }
    if (end == b->cap) {
      // The line (with its LF, or the look-ahead that would see the end of the
      // stream) must fit in a buffer of the maximum length.
      if (b->cap >= kMaxLineLength) {
        return base::Error::TooLong("line longer than " + std::to_string(kMaxLineLength) +
                                    " bytes");
      }
      if (!b->Reallocate(std::min(b->cap * 2, kMaxLineLength), end)) return OutOfMemory();
      data = b->data.get();
    }

    std::size_t room = b->cap - end;
    auto n = r.Read(data + end, room);
    if (!n) return n.error();
    if (*n > room) return ReaderOverrun();
    if (*n == 0) {
      std::string_view line = TrimSpace(std::string_view(data, end));
      if (!line.empty()) on_line(line);
      return base::Ok();
    }
    end += *n;
  }
}

base::Status ScanFile(const std::string& path, LineFunc on_line) {
  auto f = File::Open(path);
  if (!f) return f.error();
  return ScanLines(*f, on_line);
}

ScanPosResult ScanFromPos(Reader& r, PosLineFunc on_line) {
  ScanPosResult res;
  ScratchBuffer scratch;
  Buffer* b = scratch.Get();
  if (b == nullptr) {
    res.status = OutOfMemory();
    return res;
  }

  std::int64_t base = 0;  // stream offset of the buffer's first byte
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t scanned = 0;
  for (;;) {
    char* data = b->data.get();
    while (scanned < end) {
      const void* nl = std::memchr(data + scanned, '\n', end - scanned);
      if (nl == nullptr) {
        scanned = end;
        break;
      }
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
      std::string_view line = TrimSpace(std::string_view(data + start, stop - start));
      std::int64_t line_start = base + static_cast<std::int64_t>(start);
      std::int64_t line_end = base + static_cast<std::int64_t>(stop);
      if (!line.empty()) {
        ++res.pos.lines;
        on_line(line, line_start, line_end, res.pos.lines);
      }
      res.pos.consumed = line_end;
      start = scanned = stop;
    }

    if (start > 0) {
      std::memmove(data, data + start, end - start);
      base += static_cast<std::int64_t>(start);
      end -= start;
      scanned -= start;
      start = 0;
    }
    if (end == b->cap) {
      // No length limit here: a line of any size is read whole.
      if (b->cap > SIZE_MAX / 4 || !b->Reallocate(b->cap * 2, end)) {
        res.status = OutOfMemory();
        return res;
      }
      data = b->data.get();
    }

    std::size_t room = b->cap - end;
    auto n = r.Read(data + end, room);
    if (!n) {
      res.status = n.error();
      return res;
    }
    if (*n > room) {
      res.status = ReaderOverrun();
      return res;
    }
    // At the end of the stream, bytes after the last LF belong to a line that
    // may still be being written: leave them for the next call.
    if (*n == 0) return res;
    end += *n;
  }
}

ScanFromResult ScanFrom(Reader& r, LineFunc on_line) {
  auto res = ScanFromPos(
      r, [&](std::string_view line, std::int64_t, std::int64_t, std::int64_t) { on_line(line); });
  return {res.pos.consumed, std::move(res.status)};
}

}  // namespace rawlog
