// Runs a piece of a test as an ordinary user, so that file permissions
// apply even when the tests run as root: as root, in a child process that
// gives up its rights (user and group 65534) and hands back a text through a
// pipe; otherwise in this process. The child gets at most ten seconds.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

inline std::string RunUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int ends[2];
  if (::pipe(ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(ends[0]);
    std::string result = "could not drop root";
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) result = body();
    const char* p = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      const ssize_t put = ::write(ends[1], p, left);
      if (put <= 0) break;
      p += put;
      left -= static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string result;
  pollfd watch{ends[0], POLLIN, 0};
  for (;;) {
    if (::poll(&watch, 1, 10000) <= 0) {
      ::kill(child, SIGKILL);
      result += " (timed out)";
      break;
    }
    char chunk[256];
    const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
    if (got <= 0) break;
    result.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}
