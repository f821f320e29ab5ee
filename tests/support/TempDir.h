// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes; permissions a test took away are
// given back first, so that everything can be removed. Header only, so the
// benchmarks and the fuzzers use it too.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The bytes of a file ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the bytes as the whole file.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvik-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      if (entry.is_symlink(ignored)) continue;
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // False when the directory could not be made (Path() is then "").
  bool Ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // The full path of a file in the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Writes bytes to the named file; its full path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string full = File(name);
    WriteFile(full, bytes);
    return full;
  }

  // Lets every user into the directory (for a part of a test that runs as an
  // ordinary user).
  void OpenToAll() const { std::filesystem::permissions(path_, std::filesystem::perms::all); }

 private:
  std::string path_;
};

inline bool RunningAsRoot() { return ::geteuid() == 0; }
