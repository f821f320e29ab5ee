// Initialisation (profile) files: sections "[name]" holding entries
// "key=value", one a line. Section and entry names compare without regard to
// case; blanks and tabs around names and values do not count; lines that
// begin with ";" are remarks. The first of duplicate sections or entries
// wins. Files are read whole for every access and written whole: a change is
// written to a new file beside the old one, which then replaces it, so a
// failure never leaves a half-written file behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/Profiles.h"

namespace {

struct ProfileText {
  std::vector<std::string> lines;  // without their line ends
  std::string lineEnd = "\r\n";    // what the file uses; new files get CR LF
};

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

struct EntryLine {
  std::string_view key;
  std::string_view value;
};

std::optional<EntryLine> Entry(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return EntryLine{Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1))};
}

// Lines end with CR LF, LF or a lone CR.
bool Load(const std::string& path, ProfileText& profile) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  bool endChosen = false;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      std::string end(1, c);
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        end = "\r\n";
        ++i;
      }
      if (!endChosen) {
        profile.lineEnd = end;
        endChosen = true;
      }
      profile.lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) profile.lines.push_back(std::move(line));
  return true;
}

// Writes the text to a new file in the same folder and puts it in place of
// the old one (keeping its permissions).
bool Save(const std::string& path, const ProfileText& profile) {
  std::string target = path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;

  std::string pattern = target + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  std::string bytes;
  for (const auto& line : profile.lines) {
    bytes += line;
    bytes += profile.lineEnd;
  }
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(put);
  }
  const mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~[] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }());
  if (ok && ::fchmod(fd, mode) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(pattern.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(pattern.c_str());
  return ok;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Copies text into buffer, at most size - 1 characters and a zero byte.
std::int16_t CopyOut(std::string_view text, LPSTR buffer, std::int16_t size) {
  std::size_t count = text.size();
  if (count > static_cast<std::size_t>(size - 1)) count = static_cast<std::size_t>(size - 1);
  if (count > 0) std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<std::int16_t>(count);
}

// The index of the header line of section, or lines.size().
std::size_t FindSection(const ProfileText& profile, std::string_view section) {
  for (std::size_t i = 0; i < profile.lines.size(); ++i) {
    const auto name = SectionName(profile.lines[i]);
    if (name && SameName(*name, section)) return i;
  }
  return profile.lines.size();
}

// One past the last line of the section that starts at header.
std::size_t SectionEnd(const ProfileText& profile, std::size_t header) {
  std::size_t i = header + 1;
  while (i < profile.lines.size() && !SectionName(profile.lines[i])) ++i;
  return i;
}

}  // namespace

std::int16_t GetPrivateProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue, LPSTR buffer, std::int16_t size,
                                     LPCSTR fileName) {
  if (buffer == nullptr || size <= 0) return 0;
  const std::string_view fallback = defaultValue != nullptr ? defaultValue : "";
  ProfileText profile;
  if (section == nullptr || fileName == nullptr || fileName[0] == '\0' || !Load(fileName, profile)) {
    return CopyOut(fallback, buffer, size);
  }
  const std::size_t header = FindSection(profile, Trim(section));
  if (header == profile.lines.size()) return CopyOut(fallback, buffer, size);
  const std::size_t end = SectionEnd(profile, header);

  if (entry == nullptr) {
    // Without an entry name: every entry name of the section, each ended by a
    // zero byte, and one more zero byte after the last; names that do not
    // fit whole are left out.
    std::size_t used = 0;
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    for (std::size_t i = header + 1; i < end; ++i) {
      const auto found = Entry(profile.lines[i]);
      if (!found || found->key.empty()) continue;
      if (used + found->key.size() + 1 > room) break;
      std::memcpy(buffer + used, found->key.data(), found->key.size());
      used += found->key.size();
      buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    return static_cast<std::int16_t>(used);
  }

  const std::string_view key = Trim(entry);
  for (std::size_t i = header + 1; i < end; ++i) {
    const auto found = Entry(profile.lines[i]);
    if (found && SameName(found->key, key)) return CopyOut(found->value, buffer, size);
  }
  return CopyOut(fallback, buffer, size);
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR entry, LPCSTR value, LPCSTR fileName) {
  if (section == nullptr || fileName == nullptr || fileName[0] == '\0') return 0;
  const std::string_view name = Trim(section);
  // Names and values that would break the file's structure are refused.
  if (name.empty() || name.find(']') != std::string_view::npos || HasLineBreak(name)) return 0;
  std::string_view key;
  if (entry != nullptr) {
    key = Trim(entry);
    if (key.empty() || key.front() == ';' || key.front() == '[' || key.find('=') != std::string_view::npos ||
        HasLineBreak(key)) {
      return 0;
    }
  }
  const std::string_view newValue = value != nullptr ? Trim(value) : std::string_view{};
  if (HasLineBreak(newValue)) return 0;

  ProfileText profile;
  struct stat info {};
  const bool exists = ::stat(fileName, &info) == 0;
  if (exists && !Load(fileName, profile)) return 0;
  const bool removing = entry == nullptr || value == nullptr;

  std::size_t header = FindSection(profile, name);
  if (header == profile.lines.size()) {
    if (removing) return 1;  // nothing there to remove
    if (!profile.lines.empty() && !Trim(profile.lines.back()).empty()) profile.lines.emplace_back();
    profile.lines.push_back("[" + std::string(name) + "]");
    profile.lines.push_back(std::string(key) + "=" + std::string(newValue));
    return Save(fileName, profile) ? 1 : 0;
  }
  std::size_t end = SectionEnd(profile, header);

  if (entry == nullptr) {
    // No entry name: the whole section goes.
    profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(header),
                        profile.lines.begin() + static_cast<std::ptrdiff_t>(end));
    return Save(fileName, profile) ? 1 : 0;
  }
  for (std::size_t i = header + 1; i < end; ++i) {
    const auto found = Entry(profile.lines[i]);
    if (!found || !SameName(found->key, key)) continue;
    if (value == nullptr) {
      profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      profile.lines[i] = std::string(found->key) + "=" + std::string(newValue);
    }
    return Save(fileName, profile) ? 1 : 0;
  }
  if (value == nullptr) return 1;  // the entry is not there
  // A new entry goes after the section's last line that is not blank.
  while (end > header + 1 && Trim(profile.lines[end - 1]).empty()) --end;
  profile.lines.insert(profile.lines.begin() + static_cast<std::ptrdiff_t>(end),
                       std::string(key) + "=" + std::string(newValue));
  return Save(fileName, profile) ? 1 : 0;
}
