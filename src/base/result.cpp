/*
 * Builds an I/O error from errno, mapping ENOENT to not-found.
 */
#include "base/result.h"

#include <cstring>

namespace base {

Error Error::FromErrno(std::string_view what, int err) {
  std::string msg(what);
  msg += ": ";
  msg += std::strerror(err);
  return Error(err == ENOENT ? Code::kNotFound : Code::kIO, std::move(msg));
}

}  // namespace base
