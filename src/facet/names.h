// Inner helpers of the facet module that reduce texts to facet names.
#pragma once

#include <string_view>

namespace facet::internal {

// The last element of a file path. Both '/' and '\' separate elements, since
// transcripts written on Windows carry backslash paths: "a/b/notes.txt" and
// "C:\src\notes.txt" both give "notes.txt". Trailing separators are ignored
// ("a/b/" gives "b"); a path made only of separators gives its first one.
std::string_view BaseName(std::string_view path);

}  // namespace facet::internal
