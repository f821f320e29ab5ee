// A watch of more than four cradles runs them in groups of four, one
// process a group (WatchSupervisor), since a control speaks COM1 to COM4
// only. This is a group's side: which of the watch's devices it serves,
// its state sent on to the main process, and the main process's word to
// stop. The main process starts the group as `orvik watch` with its own
// command line, the group's number in ORVIK_WATCH_GROUP and two pipes on
// descriptors 3 (the state, out) and 4 (the stop, in).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/comm/DeviceTable.h"

namespace cli {

class GroupChannel {
 public:
  static constexpr const char* kVariable = "ORVIK_WATCH_GROUP";
  static constexpr int kStateFd = 3;
  static constexpr int kStopFd = 4;
  // Cradles a group serves: COM1 to COM4.
  static constexpr std::size_t kGroupSize = platform::kCommPortCount;

  // The channel the main process handed this one; nullptr when this
  // process is not a group's. The variable is taken out of the environment,
  // so the programs a group starts never see it. Fails for a variable or
  // descriptors that are not what a main process hands on.
  static Result<std::unique_ptr<GroupChannel>> FromEnvironment();

  GroupChannel(int index, int stateFd, int stopFd);
  ~GroupChannel();
  GroupChannel(const GroupChannel&) = delete;
  GroupChannel& operator=(const GroupChannel&) = delete;

  // 0 for the first group.
  int Index() const { return index_; }
  // The group's share of the watch's devices; empty when there is none.
  std::vector<std::string> Devices(const std::vector<std::string>& all) const;

  // Sends the group's state (the status file's JSON text, indented by two)
  // to the main process, unless it is the one sent last but for its time
  // of day. It never blocks: a state the pipe has no room for waits on the
  // loop, and a newer one replaces it.
  void SendState(const std::string& json);
  // Calls onStop on the loop with the signal the main process was stopped
  // by, or 0 when the main process went away.
  void OnStop(std::function<void(int signal)> onStop);

 private:
  void Flush();
  void ReadStop();

  int index_;
  int stateFd_;
  int stopFd_;
  std::string head_;  // the rest of a state partly written: it must be finished
  std::string next_;  // the latest state, not begun
  std::string last_;  // the latest state sent, its time of day left out
  bool waitingToWrite_ = false;
  bool stopWatched_ = false;
  std::function<void(int)> onStop_;
};

}  // namespace cli
