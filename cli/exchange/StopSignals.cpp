#include "cli/exchange/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/loop/EventLoop.h"

namespace cli {
namespace {

volatile sig_atomic_t gSignalsSeen = 0;
int gWriteEnd = -1;
struct sigaction gOldInt {};
struct sigaction gOldTerm {};
struct sigaction gOldHup {};

// The children's process groups a second signal kills; 0: a free slot.
std::atomic<pid_t> gGroups[StopSignals::kMostGroups];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

// Kills the groups, then reaps their leaders: each is given up to 2 s
// (SIGKILL ends a process at once, unless it is stuck in the kernel).
void KillGroups() {
  for (std::atomic<pid_t>& group : gGroups)
    if (const pid_t leader = group.load(); leader > 0) kill(-leader, SIGKILL);
  for (std::atomic<pid_t>& group : gGroups) {
    const pid_t leader = group.load();
    if (leader <= 0) continue;
    for (int wait = 0; wait < 200; ++wait) {
      const pid_t reaped = waitpid(leader, nullptr, WNOHANG);
      if (reaped == leader || (reaped < 0 && errno != EINTR)) break;
      const timespec tick{0, 10 * 1000 * 1000};
      nanosleep(&tick, nullptr);
    }
  }
}

extern "C" void OnStopSignal(int signal) {
  gSignalsSeen = gSignalsSeen + 1;
  if (gSignalsSeen >= 2) {
    KillGroups();
    _exit(128 + signal);
  }
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe already holds a wake-up; nothing more is needed.
  [[maybe_unused]] const ssize_t n = write(gWriteEnd, &byte, 1);
  errno = saved;
}

}  // namespace

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

std::string SignalDescription(int signal) {
  const std::string name = SignalName(signal);
  const std::string number = "signal " + std::to_string(signal);
  return name == number ? number : number + " (" + name + ")";
}

bool StopSignals::KillOnSecondSignal(pid_t leader) {
  for (std::atomic<pid_t>& group : gGroups) {
    pid_t free = 0;
    if (group.compare_exchange_strong(free, leader)) return true;
  }
  return false;
}

void StopSignals::Forget(pid_t leader) {
  for (std::atomic<pid_t>& group : gGroups) {
    pid_t known = leader;
    if (group.compare_exchange_strong(known, 0)) return;
  }
}

bool StopSignals::Install(std::function<void(int)> onStop) {
  onStop_ = std::move(onStop);
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  gWriteEnd = pipe_[1];
  gSignalsSeen = 0;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a message box waiting for Enter is released by Ctrl-C.
  sa.sa_flags = 0;
  if (sigaction(SIGINT, &sa, &gOldInt) != 0) return false;
  if (sigaction(SIGTERM, &sa, &gOldTerm) != 0) {
    sigaction(SIGINT, &gOldInt, nullptr);
    return false;
  }
  // The terminal closed: the exchange stops as for SIGTERM, so the reader
  // gets its restart and keeps its records.
  if (sigaction(SIGHUP, &sa, &gOldHup) != 0) {
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
    return false;
  }
  installed_ = true;
  platform::EventLoop::Current().WatchFd(pipe_[0], POLLIN, [this](short) { OnReadable(); });
  return true;
}

void StopSignals::OnReadable() {
  unsigned char bytes[16];
  ssize_t n;
  int signal = 0;
  while ((n = read(pipe_[0], bytes, sizeof bytes)) > 0) signal = bytes[0];
  if (signal != 0 && onStop_) onStop_(signal);
}

StopSignals::~StopSignals() {
  if (installed_) {
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
    sigaction(SIGHUP, &gOldHup, nullptr);
    platform::EventLoop::Current().UnwatchFd(pipe_[0]);
  }
  gWriteEnd = -1;
  for (int& fd : pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace cli
