/*
 * Turns inotify events into handler calls that happen once per wait. Start puts the inotify
 * descriptor on the event loop, WaitFor records a path and watches a directory for it, and
 * OnReadable drains the events, renews the watches and has CheckAll test the waiting paths. The
 * events are only a wake-up: stat decides whether a path is there.
 */
#include "cli/ports/DeviceAppearance.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/loop/EventLoop.h"

namespace cli {
namespace {

// The two self events report that the watched directory itself went away, so the watch can move
// back up to a parent.
constexpr std::uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DeviceAppearance::~DeviceAppearance() {
  if (fd_ >= 0) {
    platform::EventLoop::Current().UnwatchFd(fd_);
    ::close(fd_);
  }
}

Result<void> DeviceAppearance::Start() {
  if (fd_ >= 0) return {};
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return Failure{std::string("cannot watch for devices (inotify): ") + std::strerror(errno)};
  platform::EventLoop::Current().WatchFd(fd_, POLLIN, [this](short) { OnReadable(); });
  return {};
}

bool DeviceAppearance::Exists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link whose target is missing counts as not there yet.
  return ::stat(path.c_str(), &st) == 0;
}

void DeviceAppearance::WaitFor(const std::string& path, Handler appeared) {
  waiting_[path] = std::move(appeared);
  WatchDirectoryOf(path);
  // It may have come while the watch was being set.
  CheckAll();
}

void DeviceAppearance::Forget(const std::string& path) { waiting_.erase(path); }

void DeviceAppearance::WatchDirectoryOf(const std::string& path) {
  if (fd_ < 0) return;
  // With only /dev present, /dev/serial/by-path/x climbs from /dev/serial/by-path over /dev/serial
  // to /dev.
  std::string dir = Parent(path);
  while (!IsDirectory(dir) && dir != "/" && dir != ".") dir = Parent(dir);
  // Adding a directory that is already watched returns its existing descriptor, so repeating this
  // for each path makes no duplicates.
  const int wd = inotify_add_watch(fd_, dir.c_str(), kEvents);
  if (wd >= 0) watches_[wd] = dir;
}

void DeviceAppearance::OnReadable() {
  alignas(inotify_event) char buf[4096];
  ssize_t n;
  while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      // The kernel sends this once a watch is gone, for example after its directory was deleted.
      if (e->mask & IN_IGNORED) watches_.erase(e->wd);
      // A name of len bytes, padding included, follows each event, so the step varies.
      p += sizeof(inotify_event) + e->len;
    }
  }
  // Directories may have come or gone on the way to a path: watch the
  // deepest one that is there now.
  for (const auto& [path, handler] : waiting_) WatchDirectoryOf(path);
  CheckAll();
}

void DeviceAppearance::CheckAll() {
  // Paths are collected first, because erasing from waiting_ while looping over it would
  // invalidate the loop's iterator.
  std::vector<std::string> appeared;
  for (const auto& [path, handler] : waiting_)
    if (Exists(path)) appeared.push_back(path);
  for (const std::string& path : appeared) {
    auto it = waiting_.find(path);
    if (it == waiting_.end()) continue;
    Handler handler = std::move(it->second);
    // Erased before the handler runs, so it may wait for the same path again.
    waiting_.erase(it);
    // From the loop, never from inside WaitFor.
    platform::EventLoop::Current().ScheduleAfter(0, std::move(handler));
  }
}

}  // namespace cli
