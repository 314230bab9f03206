// A scratch directory for the unit tests, removed with all it holds.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qvbtest {

struct ScratchDir {
  std::string root;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvb-unit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string path(std::string_view relative) const { return root + "/" + std::string(relative); }
  // Writes a file, making its directories; returns its host path.
  std::string write(std::string_view relative, std::string_view bytes) const {
    std::filesystem::path p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  void makeDir(std::string_view relative) const {
    std::filesystem::create_directories(path(relative));
  }
};

// Sets the files' times an hour back, as a BBS's, and waits until that
// setting (itself a change of their status) is older than a timestamp tick.
// Returns the time set.
inline struct timespec settleFiles(const std::vector<std::string>& hostPaths) {
  const struct timespec old = {std::time(nullptr) - 3600, 0};
  const struct timespec times[2] = {old, old};
  for (const std::string& p : hostPaths) ::utimensat(AT_FDCWD, p.c_str(), times, 0);
  ::sleep(3);
  return old;
}

// Runs the body with the current directory set to `dir`, then goes back.
struct InDirectory {
  std::filesystem::path saved = std::filesystem::current_path();
  explicit InDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
  ~InDirectory() { std::filesystem::current_path(saved); }
};

}  // namespace qvbtest
