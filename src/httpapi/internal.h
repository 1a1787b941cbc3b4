// Inner operations of the HTTP service, for its own sources and its tests.
// Other modules include httpapi/httpapi.h only.
#pragma once

#include <cstdint>

#include "httpapi/httpapi.h"

namespace httpapi {

// How the session-detail cache has been used.
struct DetailStats {
  std::int64_t full_parses = 0;
  std::int64_t incremental_updates = 0;
};
// The figures of a server made by NewServer.
DetailStats GetDetailStats(const Server& server);

}  // namespace httpapi
