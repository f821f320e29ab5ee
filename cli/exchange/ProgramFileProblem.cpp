#include "cli/exchange/ProgramFileProblem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

// What the control holds and reads: 50 program lines, lines of at most 512
// characters, and no more than this many lines in all.
constexpr int kMostProgramLines = 50;
constexpr std::size_t kLongestLine = 512;
constexpr long kMostLines = 1L << 20;

// The file read as the control reads it: lines end at CR LF or a lone CR, a
// lone LF is part of the line, NUL bytes are dropped, and a line is cut
// after 512 characters.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // False once the file has given its last line.
  bool Next(std::string& line) {
    if (done_) return false;
    line.clear();
    for (;;) {
      int c = Get();
      if (c < 0) {
        done_ = true;
        return true;
      }
      if (c == '\r') {
        c = Get();
        if (c < 0) {
          done_ = true;
        } else if (c != '\n') {
          Unget();
        }
        return true;
      }
      if (c != '\0') line.push_back(static_cast<char>(c));
      if (line.size() >= kLongestLine) return true;
    }
  }

 private:
  int Get() {
    if (at_ == size_) {
      ssize_t n;
      do {
        n = ::read(fd_, buf_, sizeof buf_);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return -1;
      size_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
    return static_cast<unsigned char>(buf_[at_++]);
  }
  void Unget() { --at_; }

  int fd_;
  char buf_[65536];
  std::size_t at_ = 0, size_ = 0;
  bool done_ = false;
};

std::string TrimmedRight(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Why a line (its trailing blanks removed) is no program line; nothing when
// it is one. The colon is looked for at the 10th character, or at the last
// one of a shorter line, as the control looks.
std::optional<std::string> WhyNotAProgramLine(const std::string& line) {
  if (line.empty()) return "it is empty";
  const char tenth = line.size() >= 10 ? line[9] : line.back();
  if (tenth != ':') return "its 10th character is not the colon after the byte count";
  if (line.find("W ") == std::string::npos) return "it has no \"W \" (an upper-case W and a blank)";
  return std::nullopt;
}

std::string Shown(const std::string& line) {
  std::string shown;
  for (const char c : line.substr(0, 40)) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return line.size() > 40 ? shown + "..." : shown;
}

bool EndsInIni(const std::string& path) {
  const std::string name = TrimmedRight(path);
  if (name.size() < 3) return false;
  std::string tail = name.substr(name.size() - 3);
  for (char& c : tail) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return tail == "INI";
}

std::optional<std::string> ProblemOfContents(int fd) {
  LineReader reader(fd);
  std::string line;
  long number = 0;
  int accepted = 0;
  long firstRejected = 0;
  std::string firstRejectedText, firstRejectedWhy;
  while (reader.Next(line)) {
    if (++number > kMostLines) return "holds more than " + std::to_string(kMostLines) + " lines";
    line = TrimmedRight(line);
    const std::optional<std::string> why = WhyNotAProgramLine(line);
    if (!why) {
      if (++accepted > kMostProgramLines)
        return "holds more than " + std::to_string(kMostProgramLines) + " program lines (the 51st is line " +
               std::to_string(number) + "), and a reader loaded with part of its program does not run";
      continue;
    }
    if (firstRejected == 0 && !line.empty()) {
      firstRejected = number;
      firstRejectedText = line;
      firstRejectedWhy = *why;
    }
  }
  if (accepted > 0) return std::nullopt;
  if (number <= 1 && firstRejected == 0) return std::string("is empty");
  std::string problem = "holds no program line (such as \"W 0B00.01:00\": \"W \", the address, a dot, the byte count "
                        "and a colon as the 10th character)";
  if (firstRejected == 0) return problem + "; it has only empty lines";
  return problem + "; line " + std::to_string(firstRejected) + " \"" + Shown(firstRejectedText) + "\" is not one: " +
         firstRejectedWhy;
}

}  // namespace

std::optional<std::string> ProgramFileProblem(const std::string& path) {
  const std::string file = "the reader program file " + path;
  if (EndsInIni(path))
    return file + " has a name ending in INI, which the control opens as a settings file holding no lines; "
                  "rename it";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return file + " does not exist";
    return file + " cannot be read: " + std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return file + " is a directory";
  if (!S_ISREG(st.st_mode)) return file + " is not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return file + " cannot be read: " + std::strerror(errno);
  const std::optional<std::string> problem = ProblemOfContents(fd);
  ::close(fd);
  if (problem) return file + " " + *problem;
  return std::nullopt;
}

}  // namespace cli
