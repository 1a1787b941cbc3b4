// A fresh folder under the system temp folder, removed with its contents when
// the object goes out of scope. Helpers to write fixture files into it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes `content` to path()/rel, creating parent folders; returns the full path.
  std::string Write(std::string_view rel, std::string_view content) const;
  // Creates path()/rel as a folder (with parents); returns the full path.
  std::string Mkdir(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The repository's folder (for fixtures such as the generator and real transcripts).
std::string SourceDir();

}  // namespace testsupport
