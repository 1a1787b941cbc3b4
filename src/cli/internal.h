// Inner operations of the command line module, for its own sources and its
// tests. Other modules include cli/options.h only.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// DefaultDir for the given home folder (empty when unknown).
std::string defaultDirFor(std::string_view home);

}  // namespace cli
