// The hooks of `orvik watch` (--on-download, --on-attention): a program of
// the user's run for an event of a port, with the event's facts in its
// environment; of the watch's own environment it gets all but the ORVIK_
// variables and the database password (PGPASSWORD: ORVIK_STORE names the
// store with any password masked). It runs as its own process group,
// straight from its argv
// (no shell), with standard input from /dev/null and no other descriptor
// of the watch; its standard output and error go to the watch's log line
// by line. It gets a time limit, then SIGTERM, then SIGKILL kKillAfter
// later. Its end is noticed on the event loop (a pidfd it watches), never
// by waiting, and a hook that fails is logged and changes nothing else.
//
// At most one hook runs at a time for a port: one asked for meanwhile
// waits its turn (up to kMostWaiting of them; beyond that the new one is
// dropped, and logged). Once the watch stops, waiting hooks are dropped
// (logged) and the running ones are let finish within their limit; a
// second stop signal kills them (their process groups) and reaps them
// before the watch ends (StopSignals).
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/watch/DownloadFacts.h"
#include "cli/watch/WatchLog.h"
#include "platform/loop/EventLoop.h"

namespace cli {

class HookRunner {
 public:
  static constexpr platform::Micros kDefaultLimit = 60 * platform::kSecond;
  static constexpr platform::Micros kKillAfter = 5 * platform::kSecond;  // after SIGTERM
  static constexpr std::size_t kMostWaiting = 8;                        // a port's hooks waiting to run
  static constexpr std::size_t kLongestLine = 1000;                     // of its output, in the log

  // option: the hook's option, naming it in the log ("--on-download");
  // argv: its words (CommandWords), argv[0] a path or a name on PATH.
  HookRunner(std::string option, std::vector<std::string> argv, platform::Micros limit, const WatchLog& log);
  // A hook still running is killed (its process group) and reaped.
  ~HookRunner();
  HookRunner(const HookRunner&) = delete;
  HookRunner& operator=(const HookRunner&) = delete;

  // Runs the hook for facts.device, or queues it behind the one running.
  void Run(const DownloadFacts& facts);
  // The watch is stopping: nothing waiting starts any more.
  void Stop();
  // No hook is running.
  bool Idle() const;
  // The longest a stopping watch waits for a running hook.
  platform::Micros LongestRun() const { return limit_ + kKillAfter; }

  // The ORVIK_ variables of the facts, NAME=value each.
  static std::vector<std::string> Environment(const DownloadFacts& facts);

 private:
  struct Running;
  struct Port {
    std::unique_ptr<Running> running;
    std::deque<DownloadFacts> waiting;
  };

  void Start(Port& port, const DownloadFacts& facts);
  void OnOutput(const std::string& device, Running& hook);
  void OnExit(const std::string& device);
  void TimeUp(const std::string& device);
  void KillNow(const std::string& device);
  void LogLine(const std::string& device, std::string line) const;

  std::string option_;
  std::vector<std::string> argv_;
  platform::Micros limit_;
  const WatchLog& log_;
  platform::EventLoop& loop_ = platform::EventLoop::Current();
  std::map<std::string, Port> ports_;
  bool stopping_ = false;
};

}  // namespace cli
