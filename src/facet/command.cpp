// Reducing a shell command to the short name the command facet counts.

#include "facet/facet.h"

#include <array>
#include <string>
#include <string_view>

#include "base/text.h"
#include "facet/internal.h"
#include "facet/names.h"

namespace facet {
namespace {

// Programs whose first argument (a sub-command such as "status" or "test")
// belongs to the command name. Fixed; never changed after start.
constexpr std::array<std::string_view, 9> kSubcommandPrograms = {
    "git", "npm", "pnpm", "yarn", "go", "cargo", "docker", "kubectl", "make",
};

bool isSubcommandProgram(std::string_view head) {
  for (std::string_view p : kSubcommandPrograms) {
    if (p == head) return true;
  }
  return false;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The next field of `s` from `pos`: skips leading Unicode white space, returns
// the run of non-space code points up to the next white space (empty at the end).
std::string_view nextField(std::string_view s, std::size_t& pos) {
  while (pos < s.size()) {
    base::Rune r = base::DecodeRune(s, pos);
    if (!base::IsSpace(r.value)) break;
    pos += static_cast<std::size_t>(r.size);
  }
  std::size_t start = pos;
  while (pos < s.size()) {
    base::Rune r = base::DecodeRune(s, pos);
    if (base::IsSpace(r.value)) break;
    pos += static_cast<std::size_t>(r.size);
  }
  return s.substr(start, pos - start);
}

}  // namespace

namespace internal {

std::string_view BaseName(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && isSeparator(path[end - 1])) --end;
  if (end == 0) return path.substr(0, 1);
  std::size_t start = end;
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

}  // namespace internal

std::string normalizeCommand(std::string_view command) {
  std::string_view s = base::TrimSpace(command);
  if (std::size_t cut = s.find_first_of("\n|&;"); cut != std::string_view::npos) {
    s = s.substr(0, cut);
  }
  std::size_t pos = 0;
  std::string_view first = nextField(s, pos);
  if (first.empty()) return {};
  std::string_view head = internal::BaseName(first);
  std::string out(head);
  if (isSubcommandProgram(head)) {
    std::string_view second = nextField(s, pos);
    if (!second.empty() && second.front() != '-') {
      out += ' ';
      out += second;
    }
  }
  return out;
}

}  // namespace facet
