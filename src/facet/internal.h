// Inner operations of the facet module, for its own sources and its tests.
// Other modules include facet/facet.h only.
#pragma once

#include <string>
#include <string_view>

namespace facet {

// "git status --short" -> "git status"; "/usr/bin/git log" -> "git log";
// "cd app && npm test" -> "cd"; blank -> "".
std::string normalizeCommand(std::string_view command);

}  // namespace facet
