// A virtual X server (Xvfb) for one test program: started on a free display
// number (Xvfb picks it and reports it, -displayfd), stopped at the end.
#pragma once

#include <memory>
#include <string>

#include "tests/support/ChildProgram.h"

namespace xtest {

class XvfbServer {
 public:
  // Starts Xvfb with one 1024 x 768 screen of 24-bit colour.
  XvfbServer();
  // Stops it (SIGTERM, then waits for it).
  ~XvfbServer();
  void Stop();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Started() const { return !display_.empty(); }
  // ":N" once started.
  const std::string& Display() const { return display_; }
  // Why it did not start (Xvfb not installed, or it failed).
  const std::string& Reason() const { return reason_; }

  // The one server of the test program, started at first use.
  static XvfbServer& Shared();

 private:
  std::unique_ptr<clitest::ChildProgram> server_;
  std::string display_;
  std::string reason_;
};

}  // namespace xtest
