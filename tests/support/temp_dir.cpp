/*
 * Gives each test a private folder made by mkdtemp under the system temp folder and deletes it
 * recursively in the destructor. Write and Mkdir resolve their paths against that folder; ReadFile
 * and SourceDir are standalone.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ll-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer in place, so the edited string becomes the path;
  // failure throws.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Every filesystem call takes ec, so the destructor never throws and a failed step leaves the
  // rest to run.
  std::error_code ec;
  // Restore permissions that tests removed, so that everything can be deleted.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adding owner rwx, rather than replacing the bits, lets the iterator enter folders a test
    // made unreadable.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(std::string_view rel, std::string_view content) const {
  // As with any std::filesystem path, an absolute rel replaces the base folder.
  auto p = path_ / std::string(rel);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p.string();
}

std::string TempDir::Mkdir(std::string_view rel) const {
  auto p = path_ / std::string(rel);
  std::filesystem::create_directories(p);
  return p.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string SourceDir() {
#ifdef LL_SOURCE_DIR
  // LL_SOURCE_DIR is a compile definition; without it the current directory is used.
  return LL_SOURCE_DIR;
#else
  return ".";
#endif
}

}  // namespace testsupport
