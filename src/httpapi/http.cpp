/*
 * Implements the request and response helpers: case-insensitive lookup over an ordered header
 * list, percent decoding shared by query lookup and the router, path parameter lookup, and the two
 * error reply forms. Every JSON reply ends in SetJSONBody, which sets the status and Content-Type
 * and replaces any kept body with owned bytes. BindJSON runs before DecodeBody: it either picks
 * the text to decode or refuses the request.
 */
#include "httpapi/http.h"

#include <strings.h>

namespace httpapi {

namespace {

// Lengths are compared first, so strncasecmp only runs on equal sizes and "Host" never matches
// "Hostname".
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Returns -1 for any character that is not a hex digit, which PercentDecode treats as a malformed
// escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The first match in insertion order wins. An absent header and an empty value both give an empty
// view; Has tells them apart.
std::string_view Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : items) {
    if (iequals(k, name)) return v;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  for (const auto& [k, v] : items) {
    if (iequals(k, name)) return true;
  }
  return false;
}

// Removing every case variant before appending leaves exactly one item for the name, at the end of
// the list.
void Headers::Set(std::string name, std::string value) {
  Remove(name);
  items.emplace_back(std::move(name), std::move(value));
}

// Keeps duplicates; request headers are copied in as received through this call.
void Headers::Add(std::string name, std::string value) {
  items.emplace_back(std::move(name), std::move(value));
}

void Headers::Remove(std::string_view name) {
  std::erase_if(items, [&](const auto& kv) { return iequals(kv.first, name); });
}

// Example with plus_is_space true: "a%2Fb+c" decodes to "a/b c". A decoded byte may be any value,
// including zero.
std::optional<std::string> PercentDecode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // An escape needs two characters after the "%", so "ab%4" is malformed.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]);
      int lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Walks the "&"-separated parts and skips empty ones, as in "a&&b". A key that fails to decode is
// skipped. A value that fails to decode, or a part with no "=", yields an empty string instead of
// nullopt. For "format=json&format=md" the result is "json".
std::optional<std::string> Request::Query(std::string_view name) const {
  std::string_view q = raw_query;
  while (!q.empty()) {
    std::size_t amp = q.find('&');
    std::string_view part = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (part.empty()) continue;
    std::size_t eq = part.find('=');
    std::string_view k = part.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    auto key = PercentDecode(k, true);
    if (!key || *key != name) continue;
    auto val = PercentDecode(v, true);
    return val ? *val : std::string();
  }
  return std::nullopt;
}

// The fallback is used only when the parameter is absent; "format=" gives an empty string.
std::string Request::QueryOr(std::string_view name, std::string_view fallback) const {
  auto v = Query(name);
  return v ? *v : std::string(fallback);
}

// Parameter names are matched exactly, case included; an unknown name gives an empty view.
std::string_view Context::Param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  return {};
}

void Context::SetJSONBody(int status, std::string body) {
  res.status = status;
  res.headers.Set("Content-Type", "application/json");
  res.SetBody(std::move(body));
}

void Context::Error(int status, std::string_view msg) {
  model::JsonWriter w(pretty);
  w.BeginObject();
  w.Key("error");
  w.String(msg);
  w.EndObject();
  // Kept so that the access log can show why the request failed.
  error = std::string(msg);
  SetJSONBody(status, std::move(w).Finish());
}

void Context::FrameworkError(int status) {
  model::JsonWriter w(pretty);
  w.BeginObject();
  w.Key("message");
  w.String(StatusText(status));
  w.EndObject();
  // Logged as, for example, "code=404, message=Not Found".
  error = "code=" + std::to_string(status) + ", message=" + std::string(StatusText(status));
  SetJSONBody(status, std::move(w).Finish());
}

std::string_view StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

// An empty body binds "{}" whatever its Content-Type. Otherwise the type is compared exactly after
// cutting its parameters: "application/json; charset=utf-8" passes, but "Application/JSON" and
// "application/json ;x" fail. The returned view points into req.body.
std::optional<std::string_view> BindJSON(const Request& req) {
  if (req.body.empty()) return std::string_view("{}");
  std::string_view ct = req.headers.Get("Content-Type");
  if (auto semi = ct.find(';'); semi != std::string_view::npos) ct = ct.substr(0, semi);
  if (ct != "application/json") return std::nullopt;
  return std::string_view(req.body);
}

}  // namespace httpapi
