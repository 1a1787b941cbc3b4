/*
 * Finds the per-user data folder from the environment and builds paths inside it. Dir reads
 * XDG_CONFIG_HOME and HOME and hands them to dirFor, and Path appends elements to that folder and
 * cleans the result.
 */
#include "appdir/appdir.h"

#include <cstdlib>

#include "appdir/internal.h"
#include "base/path.h"

namespace appdir {

namespace {

constexpr std::string_view kAppName = "ledgerlight";

std::string_view getenvView(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

}  // namespace

std::string JoinPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    // Empty elements are skipped, so {"a", "", "b"} joins as "a/b"; when every element is empty
    // the result is "" and is not cleaned.
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  return joined.empty() ? std::string() : base::CleanPath(joined);
}

std::string dirFor(std::string_view xdg_config_home, std::string_view home) {
  std::string config;
  // A set but relative XDG_CONFIG_HOME leaves config empty and does not fall back to HOME.
  if (!xdg_config_home.empty()) {
    // A relative XDG_CONFIG_HOME is not valid under the convention; ignore it.
    if (xdg_config_home.front() == '/') config = std::string(xdg_config_home);
  } else if (!home.empty()) {
    config = JoinPath({home, ".config"});
  }
  // With no usable folder from either variable, the app folder sits in the current folder.
  std::string_view base = config.empty() ? std::string_view(".") : std::string_view(config);
  return JoinPath({base, kAppName});
}

std::string Dir() { return dirFor(getenvView("XDG_CONFIG_HOME"), getenvView("HOME")); }

std::string Path(std::initializer_list<std::string_view> elems) {
  std::string p = Dir();
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    p += '/';
    p += e;
  }
  return base::CleanPath(p);
}

}  // namespace appdir
