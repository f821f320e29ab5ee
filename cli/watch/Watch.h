// orvik watch: one control for every port, all on the one event loop, each
// driven by its PortWatcher; the log, the status file and the stop signals
// are shared. More than four ports are served in groups of four, a process
// each (WatchSupervisor); each group is a Watch of its own share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ports/DeviceAppearance.h"
#include "cli/store/PortRecords.h"
#include "cli/watch/GroupChannel.h"
#include "cli/watch/HookRunner.h"
#include "cli/watch/PortWatcher.h"
#include "cli/watch/ServiceNotifier.h"
#include "cli/watch/StatusWriter.h"
#include "cli/watch/WatchLog.h"
#include "cli/watch/WatchOptions.h"
#include "cli/watch/WatchWebView.h"
#include "store/StoreWorker.h"

namespace vbhost {
class Host;
}

namespace cli {

class Watch {
 public:
  explicit Watch(const WatchOptions& options);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  int Run();

  // The status file's content.
  std::string StatusJson() const;

 private:
  int Fail(const std::string& message, int status) const;
  int MakeSinks();
  int RunGroups(std::optional<web::ListenSetup> listen);
  void OnStopSignal(int signal);
  void WriteStatus();
  void MakeHooks();
  bool HooksIdle() const;
  int StartWebView(web::ListenSetup listen);
  // Hands the status on while an exchange runs, for its progress: to the
  // web view, or to the main process of a watch that serves one.
  void PublishProgress();
  // "3 ports: 1 downloading, 2 empty", for systemd.
  std::string StatusLine() const;
  void PingWatchdog(platform::Micros period);

  const WatchOptions& o_;
  WatchLog log_;
  std::unique_ptr<GroupChannel> group_;  // when this process serves one group of a larger watch
  std::vector<std::string> served_;      // the devices this process serves
  std::unique_ptr<store::StoreWorker> store_;  // the database, on its own thread
  std::unique_ptr<vbhost::Host> host_;
  DeviceAppearance devices_;
  std::vector<std::unique_ptr<PortRecords>> sinks_;
  std::vector<std::unique_ptr<PortWatcher>> ports_;
  std::string storeShown_;  // where the records go, any password masked: the hooks' ORVIK_STORE
  std::unique_ptr<HookRunner> downloadHook_;
  std::unique_ptr<HookRunner> attentionHook_;
  std::unique_ptr<StatusWriter> status_;
  std::unique_ptr<WatchWebView> web_;
  platform::EventLoop::TaskId progressTask_ = 0;
  ServiceNotifier service_;
  platform::EventLoop::TaskId watchdogTask_ = 0;
  bool stopping_ = false;
  std::int64_t stopAt_ = 0;
  std::string started_;
};

}  // namespace cli
