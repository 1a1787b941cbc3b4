// The route table: method + pattern ("/api/sessions/:id") to handler, matched
// segment by segment; ":name" segments match one non-empty path segment and
// are percent-decoded into the parameters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "httpapi/http.h"

namespace httpapi {

class Router {
 public:
  void Add(std::string method, std::string pattern, Handler handler);

  struct Match {
    const Handler* handler = nullptr;
    std::string pattern;
    Params params;
    int status = 200;  // 404 no route for the path, 405 wrong method
  };
  // raw_path is the percent-encoded path of the request.
  Match Find(std::string_view method, std::string_view raw_path) const;

 private:
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace httpapi
