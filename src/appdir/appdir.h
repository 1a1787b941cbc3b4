// The per-user data folder: the platform's per-user configuration folder (on
// Linux $XDG_CONFIG_HOME, else ~/.config) joined with "ledgerlight"; "." when
// no configuration folder can be found. Nothing here creates the folder: each
// writer creates what it writes into.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace appdir {

std::string Dir();

// Dir() joined with the elements, cleaned as a path.
std::string Path(std::initializer_list<std::string_view> elems);

// Joins path elements with '/' and cleans the result (base::CleanPath).
std::string JoinPath(std::initializer_list<std::string_view> elems);

}  // namespace appdir
