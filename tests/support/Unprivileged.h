// Runs a piece of a test as an ordinary user, so that file permissions
// apply even when the tests run as root: as root, in a child process that
// gives up its rights (user and group 65534, no other groups) and hands back
// a text through a pipe; otherwise in this process. The child gets at most
// ten seconds.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/ChildProgram.h"

inline std::string RunUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  clitest::ChildProgram child(
      [&body] {
        const std::string result = body();
        const char* p = result.data();
        std::size_t left = result.size();
        while (left > 0) {
          const ssize_t put = ::write(STDOUT_FILENO, p, left);
          if (put <= 0) return 1;
          p += put;
          left -= static_cast<std::size_t>(put);
        }
        return 0;
      },
      {.user = clitest::kNobody});
  if (!child.Started()) return "could not drop root: " + child.Err();
  if (!child.Finish(10000)) return child.Out() + " (timed out)";
  return child.Out();
}
