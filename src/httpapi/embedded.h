// The UI files compiled into the program (generated at build time from the
// built UI folder). Paths start with "/"; the table ends with a null entry.
#pragma once

#include <cstddef>

namespace httpapi {

struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedCount;

}  // namespace httpapi
