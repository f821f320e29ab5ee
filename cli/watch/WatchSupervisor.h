// orvik watch on more than four cradles. A control speaks COM1 to COM4
// only, and its commands leave one character a millisecond on the thread
// that runs it; so the cradles are served in groups of four, each group by
// a process of its own (WatchGroup) that is an ordinary watch of up to four
// ports. This main process starts the groups, passes a stop on to them,
// starts a group again when its process ends on its own (after 5 s, then
// 10, 20 ... up to 5 minutes), and keeps the status file for all of them;
// every change of the merged status (a running download's progress too,
// which a group sends while the watch serves a web view) is published to
// the program. The groups write the log and the store themselves.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/watch/StatusWriter.h"
#include "cli/watch/WatchGroup.h"
#include "cli/watch/WatchLog.h"
#include "platform/loop/EventLoop.h"

namespace cli {

class WatchSupervisor {
 public:
  struct Settings {
    std::vector<std::string> devices;  // all of the watch's, in the order given
    std::string statusFile;            // empty: none
    std::string where;                 // where the records go, for the log
    // The watch's own command line, which every group's process gets.
    std::vector<std::string> command;
    // After a stop, how long the groups have to end before they are killed.
    platform::Micros stopAllowance = kStopAllowance;
    // Every new status (the status file's text) and every port's state in
    // it, in order; a change of progress alone included, which the status
    // file is not rewritten for. Called on the loop.
    std::function<void(const std::string& json, const std::vector<std::string>& states)> published;
    // Called once, when the watch begins to stop.
    std::function<void()> stopping;
  };

  // A group's exchanges end within 20 s of a stop.
  static constexpr platform::Micros kStopAllowance = 30 * platform::kSecond;
  static constexpr platform::Micros kFirstRestart = 5 * platform::kSecond;
  static constexpr platform::Micros kLongestRestart = 300 * platform::kSecond;

  WatchSupervisor(Settings settings, const WatchLog& log);
  ~WatchSupervisor();
  WatchSupervisor(const WatchSupervisor&) = delete;
  WatchSupervisor& operator=(const WatchSupervisor&) = delete;

  // Runs until stopped; the watch's exit status.
  int Run();

  // The status file's content: every group's ports, in the order of the
  // devices, each with the number of its group (1, 2, ...).
  std::string StatusJson() const;

  // The watch's command line as the kernel keeps it.
  static Result<std::vector<std::string>> OwnCommandLine();

 private:
  struct Group {
    std::unique_ptr<WatchGroup> process;
    bool everStarted = false;
    int restarts = 0;  // in a row
    std::string problem;
    platform::EventLoop::TaskId restartTask = 0;
  };

  void StartGroup(Group& group);
  void StartTheRest();
  void OnChanged(Group& group);
  void OnEnded(Group& group);
  void OnStopSignal(int signal);
  void StopAll(int signal);
  bool AllEnded() const;
  void WriteStatusSoon();
  void WriteStatus();
  nlohmann::json Status() const;
  nlohmann::json PortsOf(const Group& group) const;

  Settings settings_;
  const WatchLog& log_;
  platform::EventLoop& loop_ = platform::EventLoop::Current();
  std::vector<Group> groups_;
  std::unique_ptr<StatusWriter> status_;
  std::string statusWritten_;  // what the status file was written with, but its time and progress
  platform::EventLoop::TaskId statusTask_ = 0;
  bool restStarted_ = false;
  bool stopping_ = false;
  platform::Micros stopAt_ = 0;
  int exitStatus_ = 0;
  std::string started_;
};

}  // namespace cli
