// Waits for device paths that do not exist yet (a USB serial adapter not
// plugged in, a /dev/serial/by-path link udev has not made) without polling:
// inotify watches the deepest directory of each path that exists, and every
// change there is checked against the waiting paths. A directory that
// appears on the way (/dev/serial) moves the watch down to it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/base/Result.h"

namespace cli {

class DeviceAppearance {
 public:
  using Handler = std::function<void()>;

  DeviceAppearance() = default;
  ~DeviceAppearance();
  DeviceAppearance(const DeviceAppearance&) = delete;
  DeviceAppearance& operator=(const DeviceAppearance&) = delete;

  // Watches on the current event loop. Fails, saying why, when inotify
  // cannot be had.
  Result<void> Start();

  // Calls `appeared` once, from the loop, when the path exists: at once
  // when it does already, else after the change in its directory that
  // made it. Replaces an earlier wait for the same path.
  void WaitFor(const std::string& path, Handler appeared);
  void Forget(const std::string& path);

  static bool Exists(const std::string& path);

 private:
  void OnReadable();
  void WatchDirectoryOf(const std::string& path);
  void CheckAll();

  int fd_ = -1;
  std::map<std::string, Handler> waiting_;
  std::map<int, std::string> watches_;  // inotify watch descriptor -> directory
};

}  // namespace cli
