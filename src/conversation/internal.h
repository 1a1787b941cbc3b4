// Inner operations of the conversation module, for its own sources and its
// tests. Other modules include conversation/conversation.h only.
#pragma once

#include <cstddef>

#include "conversation/conversation.h"

namespace conversation {

// Frames the queue missed because it was full.
std::size_t Dropped(const FrameQueue& q);

// The process id of the conversation's running child, 0 when none.
int ChildPid(const Conversation& c);

}  // namespace conversation
