// --trace FILE: every command the control sends and every byte it receives,
// with times from the start of the exchange, in the layout of the simulated
// reader's transcript ("PC>" a command as the reader frames it, "<RD" the
// bytes received up to and with each line feed). Each line is written and
// flushed as it happens, so the trace of an exchange that hangs or is killed
// is there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/Result.h"
#include "platform/loop/EventLoop.h"

namespace cli {

class LineTrace {
 public:
  LineTrace() = default;
  ~LineTrace();
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  // Creates (truncates) the file, a new one readable by its owner only;
  // fails with why it cannot be written.
  Result<void> Open(const std::string& path, platform::Micros start);
  // Bytes the program sent (sent true) or received.
  void OnBytes(bool sent, const std::uint8_t* bytes, std::size_t count);
  // What is left unfinished (a reply without its line feed) is written.
  void Close();

 private:
  void Write(bool fromPc, const std::string& text);

  std::FILE* file_ = nullptr;
  platform::Micros start_ = 0;
  std::string command_;   // characters of the command being sent
  std::string received_;  // bytes since the last line feed
};

}  // namespace cli
