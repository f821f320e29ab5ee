#include "cli/exchange/LineTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/Transcript.h"

namespace cli {

LineTrace::~LineTrace() { Close(); }

Result<void> LineTrace::Open(const std::string& path, platform::Micros start) {
  Close();
  // The trace holds the records as they crossed the line: a new file is the
  // owner's only, whatever the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) file_ = ::fdopen(fd, "w");
  if (file_ == nullptr) {
    const int why = errno;
    if (fd >= 0) ::close(fd);
    return Failure{"cannot write the trace to " + path + ": " + std::strerror(why)};
  }
  start_ = start;
  return {};
}

void LineTrace::OnBytes(bool sent, const std::uint8_t* bytes, std::size_t count) {
  if (file_ == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (sent) {
      // Framed as the reader frames it: up to a CR or LF, empty lines unseen.
      if (c != '\r' && c != '\n') {
        command_ += c;
      } else if (!command_.empty()) {
        Write(true, command_);
        command_.clear();
      }
    } else {
      received_ += c;
      if (c == '\n') {
        Write(false, received_);
        received_.clear();
      }
    }
  }
}

void LineTrace::Close() {
  if (file_ == nullptr) return;
  if (!command_.empty()) Write(true, command_);
  if (!received_.empty()) Write(false, received_);
  command_.clear();
  received_.clear();
  std::fclose(file_);
  file_ = nullptr;
}

void LineTrace::Write(bool fromPc, const std::string& text) {
  const sim::Transcript::Entry entry{platform::EventLoop::Current().Now() - start_,
                                     fromPc ? sim::Transcript::Direction::FromPc : sim::Transcript::Direction::ToPc,
                                     text};
  const std::string line = sim::Transcript::Line(entry);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

}  // namespace cli
