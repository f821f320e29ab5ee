#include "cli/watch/GroupChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/loop/EventLoop.h"

namespace cli {
namespace {

bool IsPipe(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

Result<std::unique_ptr<GroupChannel>> GroupChannel::FromEnvironment() {
  const char* value = std::getenv(kVariable);
  if (value == nullptr) return std::unique_ptr<GroupChannel>();
  const std::string text = value;
  unsetenv(kVariable);
  int index = 0;
  if (text.empty() || text.size() > 4) return Failure{std::string(kVariable) + " is not a group number: " + text};
  for (const char c : text) {
    if (c < '0' || c > '9') return Failure{std::string(kVariable) + " is not a group number: " + text};
    index = index * 10 + (c - '0');
  }
  if (!IsPipe(kStateFd) || !IsPipe(kStopFd))
    return Failure{std::string(kVariable) + " is set, but descriptors 3 and 4 are not the main process's pipes"};
  // Neither pipe goes on to what the group starts (hooks), so the main
  // process sees the group end when its process ends.
  fcntl(kStateFd, F_SETFD, FD_CLOEXEC);
  fcntl(kStopFd, F_SETFD, FD_CLOEXEC);
  fcntl(kStateFd, F_SETFL, fcntl(kStateFd, F_GETFL) | O_NONBLOCK);
  // A group never tells the service manager anything: the main process does.
  unsetenv("NOTIFY_SOCKET");
  return std::make_unique<GroupChannel>(index, kStateFd, kStopFd);
}

GroupChannel::GroupChannel(int index, int stateFd, int stopFd) : index_(index), stateFd_(stateFd), stopFd_(stopFd) {}

GroupChannel::~GroupChannel() {
  platform::EventLoop& loop = platform::EventLoop::Current();
  if (waitingToWrite_) loop.UnwatchFd(stateFd_);
  if (stopWatched_) loop.UnwatchFd(stopFd_);
  close(stateFd_);
  close(stopFd_);
}

std::vector<std::string> GroupChannel::Devices(const std::vector<std::string>& all) const {
  const std::size_t first = static_cast<std::size_t>(index_) * kGroupSize;
  if (first >= all.size()) return {};
  const std::size_t end = std::min(all.size(), first + kGroupSize);
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                  all.begin() + static_cast<std::ptrdiff_t>(end));
}

// Every state ends with a zero byte, which a JSON text never holds.
void GroupChannel::SendState(const std::string& json) {
  // The top level's "updated" is the one key of that name indented by two.
  std::string unstamped = json;
  const std::string key = "\n  \"updated\": ";
  if (const std::size_t at = unstamped.find(key); at != std::string::npos)
    unstamped.erase(at, unstamped.find('\n', at + 1) - at);
  if (unstamped == last_) return;
  last_ = std::move(unstamped);
  next_ = json;
  next_.push_back('\0');
  Flush();
}

void GroupChannel::Flush() {
  while (!head_.empty() || !next_.empty()) {
    if (head_.empty()) head_.swap(next_);
    const ssize_t n = ::write(stateFd_, head_.data(), head_.size());
    if (n > 0) {
      head_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!waitingToWrite_) {
        waitingToWrite_ = true;
        platform::EventLoop::Current().WatchFd(stateFd_, POLLOUT, [this](short) { Flush(); });
      }
      return;
    }
    // The main process is gone: its stop pipe says so too.
    head_.clear();
    next_.clear();
    break;
  }
  if (waitingToWrite_) {
    waitingToWrite_ = false;
    platform::EventLoop::Current().UnwatchFd(stateFd_);
  }
}

void GroupChannel::OnStop(std::function<void(int signal)> onStop) {
  onStop_ = std::move(onStop);
  if (stopWatched_) return;
  stopWatched_ = true;
  platform::EventLoop::Current().WatchFd(stopFd_, POLLIN, [this](short) { ReadStop(); });
}

void GroupChannel::ReadStop() {
  unsigned char byte = 0;
  const ssize_t n = ::read(stopFd_, &byte, 1);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // The word comes once; after it, or the end of the pipe, nothing more.
  stopWatched_ = false;
  platform::EventLoop::Current().UnwatchFd(stopFd_);
  if (onStop_) onStop_(n == 1 ? byte : 0);
}

}  // namespace cli
