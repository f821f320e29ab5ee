#include "cli/watch/HookRunner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "cli/exchange/StopSignals.h"

extern char** environ;

namespace cli {
namespace {

constexpr const char* kPrefix = "ORVIK_";

// Variables of the watch's environment that carry a secret of the store in
// the clear: libpq's password. A hook that needs the database reads the
// password where libpq finds it otherwise (~/.pgpass, PGPASSFILE, a
// service file); the paths stay.
constexpr const char* kSecrets[] = {"PGPASSWORD"};

// Whether NAME=value of the watch's environment is handed on to a hook: no
// ORVIK_ variable of its own (the hook gets the facts' own), no secret.
bool HandedOn(std::string_view entry) {
  if (entry.starts_with(kPrefix)) return false;
  const std::string_view name = entry.substr(0, entry.find('='));
  for (const char* secret : kSecrets)
    if (name == secret) return false;
  return true;
}

std::string Seconds(platform::Micros micros) {
  const platform::Micros tenths = (micros + 50 * platform::kMillisecond) / (100 * platform::kMillisecond);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

struct HookRunner::Running {
  pid_t pid = -1;
  int pidFd = -1;   // readable once the hook has ended; -1: its end is looked for by a timer
  int outFd = -1;   // the read end of its standard output and error
  std::string partial;
  platform::Micros startedAt = 0;
  platform::EventLoop::TaskId timeUp = 0;
  platform::EventLoop::TaskId kill = 0;
  platform::EventLoop::TaskId look = 0;
  bool terminated = false;  // it ran out of time and was sent SIGTERM
  bool killed = false;      // and then SIGKILL
  std::string download;     // "download 42", for the log
};

HookRunner::HookRunner(std::string option, std::vector<std::string> argv, platform::Micros limit,
                       const WatchLog& log)
    : option_(std::move(option)), argv_(std::move(argv)), limit_(limit), log_(log) {}

HookRunner::~HookRunner() {
  for (auto& [device, port] : ports_) {
    Running* hook = port.running.get();
    if (hook == nullptr) continue;
    kill(-hook->pid, SIGKILL);
    StopSignals::Forget(hook->pid);
    waitpid(hook->pid, nullptr, 0);  // at once: it was killed
    if (hook->pidFd >= 0) loop_.UnwatchFd(hook->pidFd);
    if (hook->outFd >= 0) loop_.UnwatchFd(hook->outFd);
    CloseFd(hook->pidFd);
    CloseFd(hook->outFd);
    for (const platform::EventLoop::TaskId task : {hook->timeUp, hook->kill, hook->look})
      if (task != 0) loop_.Cancel(task);
  }
}

std::vector<std::string> HookRunner::Environment(const DownloadFacts& facts) {
  std::vector<std::string> env{
      std::string(kPrefix) + "DEVICE=" + facts.device,
      std::string(kPrefix) + "READER_ID=" + std::to_string(facts.readerId),
      std::string(kPrefix) + "DOWNLOAD_ID=" + (facts.download != 0 ? std::to_string(facts.download) : ""),
      std::string(kPrefix) + "RESULT=" + facts.result,
      std::string(kPrefix) + "RECORDS_NEW=" + std::to_string(facts.recordsNew),
      std::string(kPrefix) + "RECORDS_HELD=" + std::to_string(facts.recordsHeld),
      std::string(kPrefix) + "STORE=" + facts.store,
  };
  if (!facts.cause.empty() || facts.failuresInARow != 0) {
    env.push_back(std::string(kPrefix) + "CAUSE=" + facts.cause);
    env.push_back(std::string(kPrefix) + "FAILURES=" + std::to_string(facts.failuresInARow));
  }
  return env;
}

bool HookRunner::Idle() const {
  for (const auto& [device, port] : ports_)
    if (port.running) return false;
  return true;
}

void HookRunner::Stop() {
  stopping_ = true;
  for (auto& [device, port] : ports_) {
    for (const DownloadFacts& facts : port.waiting)
      log_.Port(WatchLog::kNotice, device,
                option_ + " not run for the " + facts.result + " download" +
                    (facts.download != 0 ? " " + std::to_string(facts.download) : std::string()) +
                    ": the watch is stopping");
    port.waiting.clear();
  }
}

void HookRunner::Run(const DownloadFacts& facts) {
  Port& port = ports_[facts.device];
  if (!port.running) {
    Start(port, facts);
    return;
  }
  if (stopping_ || port.waiting.size() >= kMostWaiting) {
    log_.Port(WatchLog::kWarning, facts.device,
              option_ + " not run for this " + facts.result + " event: " +
                  (stopping_ ? std::string("the watch is stopping")
                             : std::to_string(port.waiting.size()) + " are already waiting behind the one running"));
    return;
  }
  port.waiting.push_back(facts);
}

void HookRunner::Start(Port& port, const DownloadFacts& facts) {
  const std::string device = facts.device;
  // Its environment: the watch's own, without its ORVIK_ variables and
  // secrets, and the facts.
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (HandedOn(*e)) env.emplace_back(*e);
  for (std::string& v : Environment(facts)) env.push_back(std::move(v));
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = argv_;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    log_.Port(WatchLog::kError, device, "cannot run " + option_ + ": no pipe for its output: " + std::strerror(errno));
    return;
  }
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // Nothing else of the watch reaches the hook: its ports, its database
  // connection, its listening sockets.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // The watch ignores SIGPIPE; the hook starts with every signal as a
  // program expects it.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    log_.Port(WatchLog::kError, device,
              "cannot run " + option_ + " " + argv_[0] + ": " + std::strerror(spawned) + "; the download is not affected");
    return;
  }

  // A second stop signal ends the watch at once: the hook goes with it.
  if (!StopSignals::KillOnSecondSignal(pid))
    log_.Port(WatchLog::kWarning, device, option_ + " (process " + std::to_string(pid) +
                                              ") would outlive a second stop signal: too many hooks run at once");
  port.running = std::make_unique<Running>();
  Running& hook = *port.running;
  hook.pid = pid;
  hook.outFd = out[0];
  hook.startedAt = loop_.Now();
  hook.download = facts.download != 0 ? "download " + std::to_string(facts.download) : facts.result;
  loop_.WatchFd(hook.outFd, POLLIN, [this, device](short) {
    Port& p = ports_[device];
    if (p.running) OnOutput(device, *p.running);
  });
  hook.pidFd = OpenPidFd(pid);
  if (hook.pidFd >= 0) {
    loop_.WatchFd(hook.pidFd, POLLIN, [this, device](short) { OnExit(device); });
  } else {
    // A kernel without pidfds: its end is looked for ten times a second.
    hook.look = loop_.ScheduleAfter(100 * platform::kMillisecond, [this, device] { OnExit(device); });
  }
  hook.timeUp = loop_.ScheduleAfter(limit_, [this, device] { TimeUp(device); });
  log_.Port(WatchLog::kInfo, device, option_ + " started for " + hook.download + " (process " + std::to_string(pid) + ")");
}

void HookRunner::LogLine(const std::string& device, std::string line) const {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  log_.Port(WatchLog::kInfo, device, option_ + ": " + line);
}

void HookRunner::OnOutput(const std::string& device, Running& hook) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(hook.outFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0 || errno != EAGAIN) {
        // Its end of the pipe is closed: nothing more is to come.
        loop_.UnwatchFd(hook.outFd);
        CloseFd(hook.outFd);
        if (!hook.partial.empty()) LogLine(device, std::move(hook.partial));
        hook.partial.clear();
      }
      return;
    }
    hook.partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (;;) {
      const std::size_t lf = hook.partial.find('\n', from);
      if (lf == std::string::npos) break;
      LogLine(device, hook.partial.substr(from, std::min(lf - from, kLongestLine)));
      from = lf + 1;
    }
    hook.partial.erase(0, from);
    // A line without end is logged in pieces.
    while (hook.partial.size() >= kLongestLine) {
      LogLine(device, hook.partial.substr(0, kLongestLine));
      hook.partial.erase(0, kLongestLine);
    }
  }
}

void HookRunner::OnExit(const std::string& device) {
  auto it = ports_.find(device);
  if (it == ports_.end() || !it->second.running) return;
  Running& hook = *it->second.running;
  hook.look = 0;
  int status = 0;
  // Forgotten before it is reaped: its number may be another's after.
  StopSignals::Forget(hook.pid);
  const pid_t reaped = waitpid(hook.pid, &status, WNOHANG);
  if (reaped == 0) {
    StopSignals::KillOnSecondSignal(hook.pid);
    if (hook.pidFd < 0)
      hook.look = loop_.ScheduleAfter(100 * platform::kMillisecond, [this, device] { OnExit(device); });
    return;
  }
  // What it wrote before it ended; a child of its own that keeps the pipe
  // open is not waited for.
  if (hook.outFd >= 0) {
    OnOutput(device, hook);
    if (hook.outFd >= 0) {
      loop_.UnwatchFd(hook.outFd);
      CloseFd(hook.outFd);
    }
    if (!hook.partial.empty()) LogLine(device, std::move(hook.partial));
  }
  if (hook.pidFd >= 0) loop_.UnwatchFd(hook.pidFd);
  CloseFd(hook.pidFd);
  for (const platform::EventLoop::TaskId task : {hook.timeUp, hook.kill})
    if (task != 0) loop_.Cancel(task);

  const std::string took = Seconds(loop_.Now() - hook.startedAt);
  std::string what = option_ + " for " + hook.download;
  if (reaped < 0) {
    log_.Port(WatchLog::kError, device, what + ": cannot learn how it ended: " + std::strerror(errno));
  } else if (hook.terminated) {
    log_.Port(WatchLog::kWarning, device,
              what + " ran out of its " + Seconds(limit_) + " and was stopped with " +
                  (hook.killed ? "SIGKILL" : "SIGTERM") + "; the download is not affected");
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    log_.Port(WatchLog::kInfo, device, what + " done in " + took);
  } else if (WIFEXITED(status)) {
    log_.Port(WatchLog::kWarning, device,
              what + " failed with exit status " + std::to_string(WEXITSTATUS(status)) + " after " + took +
                  "; the download is not affected");
  } else if (WIFSIGNALED(status)) {
    log_.Port(WatchLog::kWarning, device,
              what + " was ended by " + SignalDescription(WTERMSIG(status)) + " after " + took +
                  "; the download is not affected");
  }
  it->second.running.reset();
  if (!it->second.waiting.empty() && !stopping_) {
    const DownloadFacts next = it->second.waiting.front();
    it->second.waiting.pop_front();
    Start(it->second, next);
  }
}

void HookRunner::TimeUp(const std::string& device) {
  auto it = ports_.find(device);
  if (it == ports_.end() || !it->second.running) return;
  Running& hook = *it->second.running;
  hook.timeUp = 0;
  hook.terminated = true;
  kill(-hook.pid, SIGTERM);
  hook.kill = loop_.ScheduleAfter(kKillAfter, [this, device] { KillNow(device); });
}

void HookRunner::KillNow(const std::string& device) {
  auto it = ports_.find(device);
  if (it == ports_.end() || !it->second.running) return;
  Running& hook = *it->second.running;
  hook.kill = 0;
  hook.killed = true;
  kill(-hook.pid, SIGKILL);
}

}  // namespace cli
