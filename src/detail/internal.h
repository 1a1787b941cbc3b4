// Inner operations of the detail module, for its own sources and its tests.
// Other modules include detail/detail.h only.
#pragma once

#include <string_view>

namespace detail {

// Whether `id` can name a sub-agent transcript (agent-<id>.jsonl): not empty
// and only ASCII letters, digits, '-' and '_'.
bool validAgentID(std::string_view id);

}  // namespace detail
