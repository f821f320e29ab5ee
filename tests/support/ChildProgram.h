// A program, or a function of the test, run as a child process: by default
// its standard output and error on pipes, standard input from /dev/null, no
// signal blocked or ignored, and every wait bounded. What the child does
// before it runs (limits, a user, a session with a terminal, ...) is its
// ChildSetup. The tests, their servers and the benchmarks all start their
// children with it.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace clitest {

// The tests' one temporary directory and file helpers.
using ::ReadFile;
using ::TempDir;
using ::WriteFile;

// Where a child's standard output or error goes.
struct ChildOutput {
  enum class To { Pipe, Null, Parent, File };
  To to = To::Pipe;
  std::string file{};  // with To::File: created, or emptied

  // A pipe read into Out() or Err().
  static ChildOutput Pipe() { return {}; }
  static ChildOutput Null() { return {To::Null, ""}; }
  // This process's own standard output or error.
  static ChildOutput Parent() { return {To::Parent, ""}; }
  static ChildOutput File(std::string path) { return {To::File, std::move(path)}; }
};

// A resource limit (setrlimit), soft and hard alike.
struct ResourceLimit {
  int resource;  // RLIMIT_FSIZE, ...
  rlim_t value;
};

// The user and group nobody (65534), for a part of a test that must not run
// as root.
constexpr uid_t kNobody = 65534;

// What the child does before it runs the program or the function, in this
// order. When a step fails, the child goes without running anything, and
// Started() is false with the reason in Err().
struct ChildSetup {
  // The program ends when the thread that started it does (SIGTERM), so a
  // server goes with its test program however that ends.
  bool endsWithParent = false;
  // A terminal's path: the child runs in a session of its own, whose
  // controlling terminal this is, with it as standard input and error.
  std::string terminal{};
  ChildOutput out = ChildOutput::Pipe();
  ChildOutput err = ChildOutput::Pipe();  // not used with a terminal
  // {descriptor here, number in the child (above 2)}: kept open across the exec.
  std::vector<std::pair<int, int>> descriptors{};
  std::vector<ResourceLimit> limits{};
  // Runs as this user, in the group of the same number, with no other groups.
  std::optional<uid_t> user{};
  std::string directory{};  // the working directory, when set
  // The file-creation mask (umask), when set; else this process's.
  std::optional<mode_t> fileMask{};
  // NAME=value, each over the same name in this process's environment
  // (only for a program).
  std::vector<std::string> environment{};
};

class ChildProgram {
 public:
  // Starts the program (argv[0] is its path).
  explicit ChildProgram(std::vector<std::string> argv, ChildSetup setup = {});
  // Runs body in a child of this process; what it returns is the child's
  // exit status. What it writes to descriptors 1 and 2 is in Out() and Err().
  explicit ChildProgram(const std::function<int()>& body, ChildSetup setup = {});
  // Kills the child if it still runs.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Whether it started; when not, Err() says why.
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Reads standard output until its first line is complete (without LF).
  std::string FirstLine(int timeoutMs);
  void Signal(int signal) const;

  // Reads both pipes until the child has exited and closed them, or the
  // time is up (the child is then killed). Returns true when it exited in
  // time.
  bool Finish(int timeoutMs);
  // Whether the child has exited, without waiting (its pipes are not read).
  bool HasEnded();
  // After it ended: the exit status, or 128 + the signal that ended it.
  int Status() const { return status_; }
  bool EndedBySignal() const { return bySignal_; }
  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }
  // After it ended: from its start to its end, its user and system CPU time,
  // and its peak resident size.
  double WallSeconds() const { return wallSeconds_; }
  double CpuSeconds() const { return cpuSeconds_; }
  long PeakResidentKiB() const { return peakResidentKiB_; }

 private:
  void Start(const std::vector<std::string>* argv, const std::function<int()>* body, const ChildSetup& setup);
  bool ReadSome(int timeoutMs);
  // Waits up to timeoutMs for the exit; true once the child is reaped.
  bool Reap(int timeoutMs);

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  bool bySignal_ = false;
  std::string out_;
  std::string err_;
  double startedAt_ = 0;
  double wallSeconds_ = 0;
  double cpuSeconds_ = 0;
  long peakResidentKiB_ = 0;
};

// A program run to its end (killed after timeoutMs).
struct RunResult {
  bool finished = false;
  int status = -1;
  std::string out;
  std::string err;
};
RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, ChildSetup setup = {});

#ifdef ORVIK_PROGRAM
// The orvik program under test, as built beside the tests.
inline std::string OrvikPath() { return ORVIK_PROGRAM; }
// Runs `orvik args...` to its end (killed after timeoutMs).
inline RunResult RunOrvik(const std::vector<std::string>& args, int timeoutMs) {
  std::vector<std::string> argv{OrvikPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, timeoutMs);
}
#endif

// The full path of a program found on PATH ("" when there is none).
std::string FindProgram(const std::string& name);

// The lines of a text, each without its line end (LF or CR LF).
std::vector<std::string> Lines(const std::string& text);
// Waits until check() holds, polling every 20 ms; false when the time ran out.
bool WaitFor(const std::function<bool()>& check, int timeoutMs);

}  // namespace clitest
