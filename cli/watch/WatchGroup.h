// One group of up to four of the watch's cradles as the main process sees
// it: the group's process (this program again, with the same command line,
// told by GroupChannel which devices are its), the ports' state it last
// sent, and how its process ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Result.h"
#include "platform/loop/EventLoop.h"

namespace cli {

class WatchGroup {
 public:
  struct Events {
    std::function<void()> changed;  // the ports' state changed
    std::function<void()> ended;    // the process ended: see Ended()
  };

  // `command` is the watch's own command line; the program is this one.
  WatchGroup(int index, std::vector<std::string> devices, std::vector<std::string> command, Events events);
  // A process still running is killed: the main process ends only after
  // its groups did, so this is a failure's way out.
  ~WatchGroup();
  WatchGroup(const WatchGroup&) = delete;
  WatchGroup& operator=(const WatchGroup&) = delete;

  Result<void> Start();
  // Passes the stop on: the group's exchanges end as on that signal.
  void Stop(int signal);
  void Kill();

  int Index() const { return index_; }
  const std::vector<std::string>& Devices() const { return devices_; }
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // A state came since the latest start.
  bool Reported() const { return reported_; }
  // When the latest start was, on the loop's clock.
  platform::Micros StartedAt() const { return startedAt_; }
  // The group's ports as its process last told them (an array).
  const nlohmann::json& Ports() const { return ports_; }
  // How the process ended: "exit status N" or "signal N (NAME)".
  const std::string& Ended() const { return ended_; }
  // Its exit status; 1 for a process ended by a signal.
  int ExitStatus() const { return exitStatus_; }

 private:
  void OnReadable();
  void CloseState();
  void Reap();

  int index_;
  std::vector<std::string> devices_;
  std::vector<std::string> command_;
  Events events_;
  platform::EventLoop& loop_ = platform::EventLoop::Current();
  pid_t pid_ = 0;
  int stateFd_ = -1;  // read end of the group's state pipe
  int stopFd_ = -1;   // write end of its stop pipe
  std::string received_;
  bool reported_ = false;
  platform::Micros startedAt_ = 0;
  nlohmann::json ports_ = nlohmann::json::array();
  std::string ended_;
  int exitStatus_ = 0;
  platform::EventLoop::TaskId reapTask_ = 0;
};

}  // namespace cli
