/*
 * Starts Xvfb as a child process and learns its display number through a pipe. The constructor
 * ends either with display_ set or with reason_ telling what failed. Stop ends the child, and the
 * destructor calls it as well.
 */
#include "tests/support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace xtest {

using clitest::FindProgram;

XvfbServer::XvfbServer() {
  const std::string program = FindProgram("Xvfb");
  if (program.empty()) {
    reason_ = "Xvfb is not installed (Debian package xvfb; scripts/setup.sh installs it)";
    return;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    reason_ = "cannot make a pipe for Xvfb";
    return;
  }
  // The server goes with the test program, however that ends; the display
  // number comes back on the pipe's write end, descriptor 3 in the server.
  server_ = std::make_unique<clitest::ChildProgram>(
      std::vector<std::string>{program, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                               "-noreset"},
      clitest::ChildSetup{.endsWithParent = true,
                          .out = clitest::ChildOutput::Null(),
                          .err = clitest::ChildOutput::Null(),
                          .descriptors = {{fds[1], 3}}});
  // With this copy open, read would never see the end of the pipe if the server died early.
  close(fds[1]);
  if (!server_->Started()) {
    close(fds[0]);
    reason_ = "cannot start Xvfb: " + server_->Err();
    server_.reset();
    return;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // The number may come in pieces, so reading goes on to the line feed; each wait lasts up to 20
  // seconds. "99\n" becomes ":99".
  while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    reason_ = "Xvfb did not report a display";
    return;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
}

XvfbServer::~XvfbServer() { Stop(); }

// A second call does nothing, as the first one resets server_.
void XvfbServer::Stop() {
  if (!server_) return;
  server_->Signal(SIGTERM);
  server_->Finish(10000);
  server_.reset();
}

XvfbServer& XvfbServer::Shared() {
  // Built once, at the first call, and destroyed at normal program exit.
  static XvfbServer server;
  return server;
}

}  // namespace xtest
