/*
 * Matches a request against the routes in the order they were added. Both the pattern and the path
 * are split on "/", the segment counts are compared, and then each literal or ":name" segment is
 * checked. The first route that matches with the right method wins. A path that matches only under
 * another method reports 405 with that route's pattern.
 */
#include "httpapi/router.h"

namespace httpapi {

namespace {

// The leading slash is dropped, but empty segments are kept: "/api/x/" gives ["api","x",""] and
// "/" gives [""], so a trailing slash changes the segment count.
std::vector<std::string_view> splitPath(std::string_view p) {
  std::vector<std::string_view> out;
  if (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (true) {
    std::size_t slash = p.find('/');
    out.push_back(p.substr(0, slash));
    if (slash == std::string_view::npos) break;
    p.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

void Router::Add(std::string method, std::string pattern, Handler handler) {
  Route r{std::move(method), std::move(pattern), {}, std::move(handler)};
  for (std::string_view seg : splitPath(r.pattern)) r.segments.emplace_back(seg);
  routes_.push_back(std::move(r));
}

Router::Match Router::Find(std::string_view method, std::string_view raw_path) const {
  Match m;
  m.status = 404;
  std::vector<std::string_view> segs = splitPath(raw_path);
  for (const Route& r : routes_) {
    if (r.segments.size() != segs.size()) continue;
    Params params;
    bool ok = true;
    for (std::size_t i = 0; i < segs.size() && ok; ++i) {
      const std::string& want = r.segments[i];
      // A parameter segment must be non-empty and must decode; "+" stays literal in paths.
      if (!want.empty() && want.front() == ':') {
        auto decoded = PercentDecode(segs[i], false);
        if (segs[i].empty() || !decoded) {
          ok = false;
        } else {
          params.emplace_back(want.substr(1), std::move(*decoded));
        }
      } else {
        ok = want == segs[i];
      }
    }
    if (!ok) continue;
    // Scanning continues after a method mismatch, so a later route of the same shape with the
    // right method still wins over the 405.
    if (r.method != method) {
      m.status = 405;
      m.pattern = r.pattern;
      continue;
    }
    m.handler = &r.handler;
    m.pattern = r.pattern;
    m.params = std::move(params);
    m.status = 200;
    return m;
  }
  return m;
}

}  // namespace httpapi
