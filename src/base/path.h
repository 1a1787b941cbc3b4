// Lexical path operations on '/'-separated paths (Linux rules): nothing here
// touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The path reduced lexically: repeated separators, "." elements and ".."
// after a named element removed ("/.." is "/"; a relative path keeps its
// leading ".."); "." for an empty result.
std::string CleanPath(std::string_view p);

// The last element: trailing separators ignored, "." for an empty path, "/"
// for a path of separators only.
std::string_view BaseName(std::string_view p);

}  // namespace base
