/*
 * Runs one group of ports as a child process and follows it over two pipes: states come in on one,
 * a single stop byte goes out on the other. Start spawns the child and watches the state pipe on
 * the event loop; OnReadable keeps the newest ports and reports changes. The end of that pipe
 * leads to Reap, which collects the exit status and reports the end. pid_ and the two descriptors
 * tell what is still live, so Stop, Kill and CloseState can be repeated harmlessly.
 */
#include "cli/watch/WatchGroup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/exchange/StopSignals.h"
#include "cli/watch/GroupChannel.h"

extern char** environ;

namespace cli {
namespace {

// A state larger than this is no state a group sends: it is dropped.
constexpr std::size_t kLargestState = 1 << 20;

// The descriptor moved above the two a group's pipes take, so that placing
// one of them cannot overwrite the other.
int AboveGroupFds(int fd) {
  if (fd > GroupChannel::kStopFd) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return moved;
}

void CloseBoth(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) close(fds[i]);
}

}  // namespace

WatchGroup::WatchGroup(int index, std::vector<std::string> devices, std::vector<std::string> command,
                       Events events)
    : index_(index), devices_(std::move(devices)), command_(std::move(command)), events_(std::move(events)) {}

WatchGroup::~WatchGroup() {
  // A pending Reap holds this object's pointer, so it is cancelled before the members go.
  if (reapTask_ != 0) loop_.Cancel(reapTask_);
  Kill();
  CloseState();
  if (stopFd_ >= 0) close(stopFd_);
}

Result<void> WatchGroup::Start() {
  // -1 marks an end never opened, which CloseBoth skips when only the first pipe could be made.
  int state[2] = {-1, -1};
  int stop[2] = {-1, -1};
  if (pipe2(state, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) {
    const std::string why = std::strerror(errno);
    CloseBoth(state);
    CloseBoth(stop);
    return Failure{"cannot make the pipes of a group: " + why};
  }
  state[1] = AboveGroupFds(state[1]);
  stop[0] = AboveGroupFds(stop[0]);

  std::vector<std::string> environment;
  // An inherited entry is left out, or the child could find two values for the variable and read
  // the wrong one.
  const std::string prefix = std::string(GroupChannel::kVariable) + "=";
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*e);
  environment.push_back(prefix + std::to_string(index_));
  std::vector<char*> envp;
  // The pointers are taken only once the vector is complete, as a later push_back could move the
  // strings.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& a : command_) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the copy without close-on-exec, so these two descriptors survive into the new
  // program while the pipes' originals close.
  posix_spawn_file_actions_adddup2(&actions, state[1], GroupChannel::kStateFd);
  posix_spawn_file_actions_adddup2(&actions, stop[0], GroupChannel::kStopFd);
  pid_t pid = 0;
  // The program that is running now, whatever has become of its file.
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, reading the state pipe would never reach its end.
  close(state[1]);
  close(stop[0]);
  if (spawned != 0) {
    close(state[0]);
    close(stop[1]);
    return Failure{"cannot start the process of a group: " + std::string(std::strerror(spawned))};
  }
  pid_ = pid;
  stateFd_ = state[0];
  stopFd_ = stop[1];
  // OnReadable reads until EAGAIN; a blocking descriptor would stall the whole loop there.
  fcntl(stateFd_, F_SETFL, fcntl(stateFd_, F_GETFL) | O_NONBLOCK);
  fcntl(stopFd_, F_SETFL, fcntl(stopFd_, F_GETFL) | O_NONBLOCK);
  received_.clear();
  // Makes the new process's first state count as a change even when its ports equal those kept
  // from an earlier run.
  reported_ = false;
  ended_.clear();
  exitStatus_ = 0;
  startedAt_ = loop_.Now();
  loop_.WatchFd(stateFd_, POLLIN, [this](short) { OnReadable(); });
  return {};
}

void WatchGroup::Stop(int signal) {
  if (stopFd_ < 0) return;
  // A number that does not fit the byte or is no signal, such as 0 or 256, is sent as SIGTERM.
  const unsigned char byte = static_cast<unsigned char>(signal > 0 && signal < 256 ? signal : SIGTERM);
  // An empty pipe always has room for the one byte; a group already gone
  // needs no word.
  [[maybe_unused]] const ssize_t n = ::write(stopFd_, &byte, 1);
  close(stopFd_);
  stopFd_ = -1;
}

// Waits until the process is collected, and does not call events_.ended; with pid_ at 0, a later
// Reap returns at once.
void WatchGroup::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
  ended_ = "killed";
  exitStatus_ = 1;
}

void WatchGroup::OnReadable() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(stateFd_, buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // The end of the pipe: the process has ended, or is ending.
    CloseState();
    Reap();
    break;
  }
  // Each state ends with a zero byte, and only the last complete one counts. With "A\0B\0C", last
  // is 3 and first is 1, so B is parsed and C stays for the next read.
  const std::size_t last = received_.rfind('\0');
  if (last == std::string::npos) {
    if (received_.size() > kLargestState) received_.clear();
    return;
  }
  const std::size_t first = received_.rfind('\0', last == 0 ? std::string::npos : last - 1);
  // When the buffer starts with its only zero byte, the search finds that same byte again; begin
  // is then 0 and the text is empty.
  const std::size_t begin = first == std::string::npos || first == last ? 0 : first + 1;
  // Parsing without exceptions gives a discarded value for bad text, which the object test below
  // drops.
  const nlohmann::json state =
      nlohmann::json::parse(received_.begin() + static_cast<std::ptrdiff_t>(begin),
                            received_.begin() + static_cast<std::ptrdiff_t>(last), nullptr, false);
  received_.erase(0, last + 1);
  if (!state.is_object() || !state.contains("ports") || !state["ports"].is_array()) return;
  // A probe that found the cradle as it was changes nothing worth a new
  // status file.
  if (reported_ && state["ports"] == ports_) return;
  ports_ = state["ports"];
  reported_ = true;
  if (events_.changed) events_.changed();
}

void WatchGroup::CloseState() {
  if (stateFd_ < 0) return;
  loop_.UnwatchFd(stateFd_);
  close(stateFd_);
  stateFd_ = -1;
}

void WatchGroup::Reap() {
  reapTask_ = 0;
  if (pid_ <= 0) return;
  int status = 0;
  // WNOHANG keeps the loop running when the process has closed its pipe but not yet exited.
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) {
    // It closed the pipe on its way out: a moment more.
    reapTask_ = loop_.ScheduleAfter(20 * platform::kMillisecond, [this] { Reap(); });
    return;
  }
  pid_ = 0;
  if (stopFd_ >= 0) {
    close(stopFd_);
    stopFd_ = -1;
  }
  // An exit with 2 is kept as 2; death by a signal has no exit status and counts as 1.
  if (done > 0 && WIFEXITED(status)) {
    exitStatus_ = WEXITSTATUS(status);
    ended_ = "exit status " + std::to_string(exitStatus_);
  } else if (done > 0 && WIFSIGNALED(status)) {
    exitStatus_ = 1;
    ended_ = SignalDescription(WTERMSIG(status));
  } else {
    exitStatus_ = 1;
    ended_ = "an end that cannot be learnt";
  }
  if (events_.ended) events_.ended();
}

}  // namespace cli
