#include "tests/support/ChildProgram.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace clitest {
namespace {

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The steps of the child's set-up, as a failure names them.
enum Step {
  kSignals,
  kSession,
  kTerminal,
  kInput,
  kOutput,
  kError,
  kDescriptor,
  kLimit,
  kGroups,
  kGroup,
  kUser,
  kDirectory,
  kExec,
};
constexpr const char* kStepNames[] = {
    "resetting the signals", "a session of its own", "opening the terminal",  "opening standard input",
    "opening standard output", "opening standard error", "passing a descriptor", "setting a resource limit",
    "dropping the groups",     "setting the group",      "setting the user",     "changing the directory",
    "exec",
};

// What a child whose set-up failed sends back before it exits.
struct StepFailure {
  int step;
  int error;
};

// Everything the child needs, made before the fork: between fork and exec a
// child of a threaded process may only make system calls.
struct Prepared {
  const ChildSetup& setup;
  bool program = false;  // exec argv, or run the body
  std::vector<char*> argv{};
  std::vector<char*> envp{};
  int outPipe = -1;  // the write ends
  int errPipe = -1;
  int report = -1;
};

[[noreturn]] void Fail(int report, Step step) {
  const StepFailure failure{step, errno};
  [[maybe_unused]] const ssize_t put = write(report, &failure, sizeof failure);
  _exit(127);
}

// Puts an output where it goes: onto `fd` (1 or 2).
bool Direct(const ChildOutput& output, int pipeEnd, int fd) {
  int from = -1;
  switch (output.to) {
    case ChildOutput::To::Parent:
      return true;
    case ChildOutput::To::Pipe:
      return dup2(pipeEnd, fd) == fd;
    case ChildOutput::To::Null:
      from = open("/dev/null", O_WRONLY);
      break;
    case ChildOutput::To::File:
      from = open(output.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
  }
  if (from < 0 || dup2(from, fd) != fd) return false;
  close(from);
  return true;
}

// In the child: the set-up, then the program; only system calls.
[[noreturn]] void RunChild(const Prepared& p, const std::function<int()>* body) {
  const ChildSetup& s = p.setup;
  if (s.endsWithParent && prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) Fail(p.report, kSignals);
  // No signal ignored; a program also loses the handlers (exec would too,
  // and none of this process's may run in the child before it).
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;  // one the system keeps for itself
    if (old.sa_handler == SIG_IGN || (p.program && old.sa_handler != SIG_DFL)) {
      struct sigaction plain {};
      plain.sa_handler = SIG_DFL;
      sigaction(sig, &plain, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) Fail(p.report, kSignals);

  if (!s.terminal.empty()) {
    if (setsid() < 0) Fail(p.report, kSession);
    // Opened without O_NOCTTY by the leader of a session without one, it
    // becomes the controlling terminal.
    const int tty = open(s.terminal.c_str(), O_RDWR);
    if (tty < 0 || dup2(tty, STDIN_FILENO) != STDIN_FILENO || dup2(tty, STDERR_FILENO) != STDERR_FILENO)
      Fail(p.report, kTerminal);
    if (tty > STDERR_FILENO) close(tty);
  } else {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) != STDIN_FILENO) Fail(p.report, kInput);
    if (null != STDIN_FILENO) close(null);
  }
  if (!Direct(s.out, p.outPipe, STDOUT_FILENO)) Fail(p.report, kOutput);
  if (s.terminal.empty() && !Direct(s.err, p.errPipe, STDERR_FILENO)) Fail(p.report, kError);
  for (const auto& [from, to] : s.descriptors) {
    if (from == to ? fcntl(to, F_SETFD, 0) != 0 : dup2(from, to) != to) Fail(p.report, kDescriptor);
  }
  for (const ResourceLimit& limit : s.limits) {
    const rlimit value{limit.value, limit.value};
    if (setrlimit(limit.resource, &value) != 0) Fail(p.report, kLimit);
  }
  if (s.user) {
    if (setgroups(0, nullptr) != 0) Fail(p.report, kGroups);
    if (setgid(static_cast<gid_t>(*s.user)) != 0) Fail(p.report, kGroup);
    if (setuid(*s.user) != 0) Fail(p.report, kUser);
  }
  if (!s.directory.empty() && chdir(s.directory.c_str()) != 0) Fail(p.report, kDirectory);
  if (s.fileMask) umask(*s.fileMask);
  if (p.program) {
    execve(p.argv[0], p.argv.data(), p.envp.data());
    Fail(p.report, kExec);
  }
  close(p.report);
  _exit((*body)());
}

// The environment of a program: ours, with the set-up's names replaced.
std::vector<char*> Environment(const std::vector<std::string>& changes) {
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& c : changes) replaced = replaced || std::string_view(c).substr(0, name.size()) == name;
    if (!replaced) envp.push_back(*e);
  }
  for (const std::string& c : changes) envp.push_back(const_cast<char*>(c.c_str()));
  envp.push_back(nullptr);
  return envp;
}

}  // namespace

ChildProgram::ChildProgram(std::vector<std::string> argv, ChildSetup setup) { Start(&argv, nullptr, setup); }

ChildProgram::ChildProgram(const std::function<int()>& body, ChildSetup setup) { Start(nullptr, &body, setup); }

void ChildProgram::Start(const std::vector<std::string>* argv, const std::function<int()>* body,
                         const ChildSetup& setup) {
  const std::string what = argv != nullptr && !argv->empty() ? (*argv)[0] : "a child";
  Prepared p{setup};
  p.program = argv != nullptr;
  if (p.program) {
    if (argv->empty()) {
      err_ = "cannot start a program without a path";
      return;
    }
    for (const std::string& a : *argv) p.argv.push_back(const_cast<char*>(a.c_str()));
    p.argv.push_back(nullptr);
    p.envp = Environment(setup.environment);
  }
  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  const auto closeAll = [&] {
    for (int fd : {out[0], out[1], err[0], err[1], report[0], report[1]})
      if (fd >= 0) close(fd);
  };
  const bool pipes = (setup.out.to != ChildOutput::To::Pipe || pipe2(out, O_CLOEXEC) == 0) &&
                     (setup.err.to != ChildOutput::To::Pipe || !setup.terminal.empty() || pipe2(err, O_CLOEXEC) == 0) &&
                     pipe2(report, O_CLOEXEC) == 0;
  if (!pipes) {
    err_ = "cannot start " + what + ": no pipe: " + std::strerror(errno);
    closeAll();
    return;
  }
  // Above the numbers the set-up hands out, so that none lands on it.
  const int high = fcntl(report[1], F_DUPFD_CLOEXEC, 100);
  if (high >= 0) {
    close(report[1]);
    report[1] = high;
  }
  p.outPipe = out[1];
  p.errPipe = err[1];
  p.report = report[1];

  // Every signal blocked over the fork, so that none of this process's
  // handlers runs in the child before it has put them back to the default.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  startedAt_ = Seconds(Clock::now());
  const pid_t pid = fork();
  if (pid == 0) RunChild(p, body);
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  for (int* fd : {&out[1], &err[1], &report[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (pid < 0) {
    err_ = "cannot start " + what + ": fork: " + std::strerror(forkError);
    closeAll();
    return;
  }
  // The report's pipe closes at the exec (or when the body starts), or
  // brings the step that failed.
  StepFailure failure{-1, 0};
  pollfd wait{report[0], POLLIN, 0};
  ssize_t got = -1;
  if (poll(&wait, 1, 30000) == 1) {
    while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
  }
  if (got != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    err_ = "cannot start " + what + ": " +
           (got == static_cast<ssize_t>(sizeof failure) && failure.step >= 0 && failure.step <= kExec
                ? std::string(kStepNames[failure.step]) + ": " + std::strerror(failure.error)
                : std::string("no word from the child"));
    closeAll();
    return;
  }
  close(report[0]);
  pid_ = pid;
  // Readable once the child has exited (the system call itself: this C
  // library's header for it lacks C linkage).
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  outFd_ = out[0];
  errFd_ = err[0];
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {outFd_, errFd_, pidFd_})
    if (fd >= 0) close(fd);
}

void ChildProgram::Signal(int signal) const {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

// One poll over the open pipes; false when both are closed or nothing came
// in the time.
bool ChildProgram::ReadSome(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0) return false;
  if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return false;
  for (int i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    int& fd = fds[i].fd == outFd_ ? outFd_ : errFd_;
    std::string& text = fds[i].fd == outFd_ ? out_ : err_;
    char buf[4096];
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got > 0) {
      text.append(buf, static_cast<std::size_t>(got));
    } else {
      close(fd);
      fd = -1;
    }
  }
  return true;
}

bool ChildProgram::Reap(int timeoutMs) {
  if (reaped_) return true;
  if (pid_ <= 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      reaped_ = true;
      wallSeconds_ = Seconds(Clock::now()) - startedAt_;
      bySignal_ = WIFSIGNALED(status);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      cpuSeconds_ = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
      peakResidentKiB_ = usage.ru_maxrss;
      return true;
    }
    if (done < 0 && errno != EINTR) return false;
    const int left = MillisLeft(deadline);
    if (left == 0) return false;
    // The pid's descriptor turns readable at the exit.
    pollfd exit{pidFd_, POLLIN, 0};
    if (pidFd_ < 0 || poll(&exit, 1, left) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
  }
}

bool ChildProgram::HasEnded() { return Reap(0); }

std::string ChildProgram::FirstLine(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out_.find('\n') == std::string::npos && MillisLeft(deadline) > 0)
    if (!ReadSome(MillisLeft(deadline)) && outFd_ < 0) break;
  const auto lf = out_.find('\n');
  return lf == std::string::npos ? std::string() : out_.substr(0, lf);
}

bool ChildProgram::Finish(int timeoutMs) {
  if (pid_ <= 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while ((outFd_ >= 0 || errFd_ >= 0) && MillisLeft(deadline) > 0) ReadSome(std::min(MillisLeft(deadline), 100));
  if (!Reap(MillisLeft(deadline))) {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
    return false;
  }
  // Whatever is still in the pipes.
  while (ReadSome(0)) {
  }
  return true;
}

RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, ChildSetup setup) {
  ChildProgram child(argv, std::move(setup));
  RunResult r;
  if (!child.Started()) {
    r.err = child.Err();
    return r;
  }
  r.finished = child.Finish(timeoutMs);
  r.status = child.Status();
  r.out = child.Out();
  r.err = child.Err();
  return r;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool WaitFor(const std::function<bool()>& check, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!check()) {
    if (MillisLeft(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace clitest
