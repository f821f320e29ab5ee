// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) during an
// exchange. The handler only writes the signal's number into a pipe that the
// event loop watches, so the stop itself runs on the loop like any other
// event. A second signal ends the
// program at once with 128 + its number (the rows written so far are
// already on disk); the process groups of the children it was told of (the
// watch's hooks) are killed first and their leaders reaped.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace cli {

// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for any other.
std::string SignalName(int signal);
// "signal 15 (SIGTERM)".
std::string SignalDescription(int signal);

class StopSignals {
 public:
  StopSignals() = default;
  // Restores the previous handlers and closes the pipe.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Installs the handlers and watches the pipe on the current event loop;
  // onStop(signal) runs there for the first signal. False when the pipe or
  // a handler cannot be set up.
  bool Install(std::function<void(int signal)> onStop);

  // The process group led by the child `leader` is killed (SIGKILL) by a
  // second signal, and the leader reaped, before the program ends; until
  // Forget. Safe while a signal may come. False when kMostGroups are
  // already known.
  static constexpr int kMostGroups = 32;
  static bool KillOnSecondSignal(pid_t leader);
  static void Forget(pid_t leader);

 private:
  void OnReadable();

  int pipe_[2] = {-1, -1};
  bool installed_ = false;
  std::function<void(int)> onStop_;
};

}  // namespace cli
