// Inner operations of the appdir module, for its own sources and its tests.
// Other modules include appdir/appdir.h only.
#pragma once

#include <string>
#include <string_view>

namespace appdir {

// The data folder for the given environment values (empty when unset).
std::string dirFor(std::string_view xdg_config_home, std::string_view home);

}  // namespace appdir
