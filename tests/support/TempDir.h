// A fresh directory per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvik-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Give back permissions a test took away so everything can be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Lets every user into the directory (for a part of a test that runs as an
  // ordinary user).
  void OpenToAll() const {
    std::filesystem::permissions(path_, std::filesystem::perms::all);
  }

  bool Ok() const { return !path_.empty(); }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // Writes bytes to the named file; its full path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string full = Path(name);
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
    return full;
  }

  static std::string Contents(const std::string& full) {
    std::ifstream in(full, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

inline bool RunningAsRoot() { return ::geteuid() == 0; }
