// The profile file reader on a file of any content: a value, the default,
// or the list of a section's entry names, into a buffer of any size. The
// result must fit the buffer, end with a zero byte and count what was
// copied. A plain name and value written into the file must read back.
//
// The input: four lines (section, entry, default, options), then the file.
// The options' first character gives the buffer size (its code times 2,
// at most 300); bit 0 of the second asks for the section's entry names,
// bit 1 for the write and read back.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dialogs/MessageBox.h"
#include "platform/kernel/Profiles.h"
#include "tests/support/TempDir.h"

namespace {

std::string MakeFile() {
  platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
  // Removed when the process ends.
  static const TempDir dir;
  if (!dir.Ok()) __builtin_trap();
  return dir.File("FUZZ.INI");
}

void Write(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) __builtin_trap();
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    __builtin_trap();
  }
  ::close(fd);
}

// Letters and digits only, at least one: a name or value every profile
// file format keeps as it is.
std::string Plain(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  }
  return out.empty() ? "X" : out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = MakeFile();
  std::string rest(reinterpret_cast<const char*>(data), size);
  std::string fields[4];
  for (std::string& field : fields) {
    const std::size_t end = rest.find('\n');
    field = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
  }
  const std::string& section = fields[0];
  const std::string& entry = fields[1];
  const std::string& fallback = fields[2];
  const std::string& options = fields[3];
  const auto bufferSize =
      static_cast<std::int16_t>(options.empty() ? 64 : std::min(300, static_cast<unsigned char>(options[0]) * 2));
  const int flags = options.size() > 1 ? static_cast<unsigned char>(options[1]) : 0;
  const bool listEntries = (flags & 1) != 0;
  const bool roundTrip = (flags & 2) != 0;
  Write(path, rest);

  // Exactly the size asked for, so that a write past it is caught.
  auto buffer = std::make_unique<char[]>(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 1);
  const std::int16_t n = GetPrivateProfileString(section.c_str(), listEntries ? nullptr : entry.c_str(),
                                                 fallback.c_str(), buffer.get(), bufferSize, path.c_str());
  if (bufferSize <= 0) {
    if (n != 0) __builtin_trap();
  } else {
    if (n < 0 || n >= bufferSize || buffer[n] != '\0') __builtin_trap();
    // A value may hold a zero byte of the file: it is copied and counted
    // like any other character, so only the end is checked here.
  }

  if (roundTrip) {
    const std::string s = Plain(section);
    const std::string e = Plain(entry);
    const std::string v = Plain(fallback);
    if (WritePrivateProfileString(s.c_str(), e.c_str(), v.c_str(), path.c_str()) == 0) __builtin_trap();
    char back[64] = {};
    GetPrivateProfileString(s.c_str(), e.c_str(), "", back, sizeof back, path.c_str());
    if (v.size() < sizeof back && v != back) __builtin_trap();
  }
  return 0;
}
