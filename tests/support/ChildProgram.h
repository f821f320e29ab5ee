// A program run as a child process for the command-line tests: its
// standard output and error on pipes, standard input from /dev/null, and
// every wait bounded.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace clitest {

// The tests' one temporary directory and file helpers.
using ::ReadFile;
using ::TempDir;
using ::WriteFile;

class ChildProgram {
 public:
  // Starts the program (argv[0] is the path); Started() tells whether it did.
  explicit ChildProgram(std::vector<std::string> argv);
  // Kills the child if it still runs.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads standard output until its first line is complete (without LF).
  std::string FirstLine(int timeoutMs);
  void Signal(int signal) const;

  // Reads both pipes until the child has exited and closed them, or the
  // time is up (the child is then killed). Returns true when it exited in
  // time.
  bool Finish(int timeoutMs);
  // After Finish: the exit status, or 128 + the signal that ended it.
  int Status() const { return status_; }
  bool EndedBySignal() const { return bySignal_; }
  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }

 private:
  bool ReadSome(int timeoutMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  bool bySignal_ = false;
  std::string out_;
  std::string err_;
};

// The orvik program under test, as built beside the tests.
std::string OrvikPath();
// Runs `orvik args...` to its end (killed after timeoutMs).
struct RunResult {
  bool finished = false;
  int status = -1;
  std::string out;
  std::string err;
};
RunResult RunOrvik(const std::vector<std::string>& args, int timeoutMs);

// The lines of a text, each without its line end (LF or CR LF).
std::vector<std::string> Lines(const std::string& text);
// Waits until check() holds, polling every 20 ms; false when the time ran out.
bool WaitFor(const std::function<bool()>& check, int timeoutMs);

}  // namespace clitest
