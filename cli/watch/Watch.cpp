#include "cli/watch/Watch.h"

#include "cli/store/NewDatabaseFile.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "cli/exchange/ErrorMeanings.h"
#include "cli/exchange/FastTiming.h"
#include "cli/exchange/LocalTimestamp.h"
#include "cli/exchange/OrvikModel.h"
#include "cli/store/OutputFileCheck.h"
#include "cli/store/PortRecords.h"
#include "cli/exchange/StopSignals.h"
#include "cli/terminal/ExitStatus.h"
#include "cli/watch/WatchSupervisor.h"
#include "host/Control.h"
#include "host/Host.h"
#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/gdi/Painting.h"
#include "store/PostgresAddress.h"

namespace cli {
namespace {

// How long the stopped exchanges may take to end: a restart is sent at
// most four times, 1.4 s apart, before a control gives up on its own.
constexpr platform::Micros kStopAllowance = 20 * platform::kSecond;
// How often the web view is handed a running exchange's progress: a tile
// shows it within this (a change of state goes out at once).
constexpr platform::Micros kProgressPeriod = 250 * platform::kMillisecond;

}  // namespace

Watch::Watch(const WatchOptions& options) : o_(options), log_(WatchLog::ForStandardError()) {}

Watch::~Watch() {
  if (progressTask_ != 0) platform::EventLoop::Current().Cancel(progressTask_);
  if (watchdogTask_ != 0) platform::EventLoop::Current().Cancel(watchdogTask_);
  web_.reset();
  platform::SetTextRunObserver(nullptr);
  ports_.clear();
  downloadHook_.reset();
  attentionHook_.reset();
  host_.reset();
  sinks_.clear();
  store_.reset();
}

int Watch::Fail(const std::string& message, int status) const {
  log_.Program(WatchLog::kError, message);
  return status;
}

// The store is opened, and every port's row file checked, before any port
// is touched: a store that cannot be used is status 1, a file status 2.
int Watch::MakeSinks() {
  const store::RecordFormat format = o_.format == "json" ? store::RecordFormat::Json : store::RecordFormat::Csv;
  std::set<std::string> names;
  std::vector<std::string> files;
  for (const std::string& device : served_) {
    if (o_.outputDir.empty()) {
      files.emplace_back();
      continue;
    }
    const std::string name = PortRecords::FileNameFor(device, format);
    if (!names.insert(name).second)
      return Fail("two devices would share the record file " + name + "; give each port a device of its own name",
                  kUsageError);
    files.push_back(o_.outputDir + "/" + name);
    if (const Result<void> fits = CheckOutputFormat(files.back(), format); !fits)
      return Fail(fits.Error(), kUsageError);
  }
  if (!o_.outputDir.empty() && access(o_.outputDir.c_str(), W_OK | X_OK) != 0)
    return Fail("cannot write records into " + o_.outputDir + ": it is not a writable directory", kUsageError);
  if (!o_.db.empty()) {
    // A group's main process has given the warning already.
    if (const std::optional<std::string> warning = store::Database::AddressWarning(o_.db); warning && !group_)
      log_.Program(WatchLog::kWarning, "warning: " + *warning);
    store::StoreWorker::Events events;
    events.lost = [this](const std::string& why) {
      log_.Program(WatchLog::kWarning, why + "; readers are not reset until their records are stored again");
    };
    events.back = [this](const std::string& what) { log_.Program(WatchLog::kNotice, what); };
    Result<std::unique_ptr<store::StoreWorker>> started = store::StoreWorker::Start(o_.db, std::move(events));
    if (!started) return Fail(started.Error(), 1);
    store_ = std::move(*started);
  }
  for (const std::string& file : files) sinks_.push_back(std::make_unique<PortRecords>(store_.get(), file, format));
  return 0;
}

std::string Watch::StatusJson() const {
  nlohmann::json ports = nlohmann::json::array();
  for (const auto& p : ports_) {
    nlohmann::json port{{"device", p->GetSettings().device},
                        {"com", p->GetSettings().port},
                        {"state", PortWatcher::StateName(p->CurrentState())},
                        {"since", p->Since()},
                        {"reader_docked", p->ReaderDocked()},
                        {"downloads", p->Downloads()}};
    if (!p->Problem().empty()) port["problem"] = p->Problem();
    const auto numberOrNull = [](const std::optional<std::int64_t>& n) { return n ? nlohmann::json(*n) : nlohmann::json(); };
    port["reader_id"] = numberOrNull(p->ReaderId());
    port["failures_in_a_row"] = p->FailuresInARow();
    port["last_cause"] = p->LastCause().empty() ? nlohmann::json() : nlohmann::json(p->LastCause());
    port["clock_drift_minutes"] = numberOrNull(p->ClockDriftMinutes());
    const ExchangeRunner& runner = p->Runner();
    const bool downloading = p->CurrentState() == PortWatcher::State::Downloading;
    port["percentage"] = downloading && runner.Percent() ? nlohmann::json(*runner.Percent()) : nlohmann::json(nullptr);
    port["records_so_far"] = downloading ? nlohmann::json(runner.Records()) : nlohmann::json(nullptr);
    const PortWatcher::DownloadResult& r = p->LastResult();
    if (r.any) {
      nlohmann::json last{{"at", r.at}, {"outcome", r.outcome}, {"records", r.records},
                          {"already_held", r.alreadyHeld}};
      if (r.download != 0) last["download"] = r.download;
      if (r.errorCode != 0) {
        last["error"] = r.errorCode;
        last["meaning"] = ErrorMeaning(r.errorCode, p->GetSettings().device, r.replies);
      }
      port["last_download"] = last;
    }
    ports.push_back(port);
  }
  nlohmann::json status{{"pid", static_cast<long>(getpid())},
                        {"started", started_},
                        {"updated", LocalTimestamp()},
                        {"stopping", stopping_},
                        {"ports", ports}};
  return status.dump(2) + "\n";
}

std::string Watch::StatusLine() const {
  std::vector<std::string> states;
  for (const auto& p : ports_) states.push_back(PortWatcher::StateName(p->CurrentState()));
  return ServiceNotifier::PortsLine(states);
}

void Watch::PingWatchdog(platform::Micros period) {
  service_.Ping();
  watchdogTask_ = platform::EventLoop::Current().ScheduleAfter(period, [this, period] { PingWatchdog(period); });
}

void Watch::WriteStatus() {
  const std::string json = StatusJson();
  if (group_) group_->SendState(json);
  if (web_) web_->Publish(json);
  if (!ports_.empty() && !group_) service_.Status(StatusLine());
  if (status_) status_->Write(json);
}

void Watch::MakeHooks() {
  if (!o_.db.empty())
    storeShown_ = store::PostgresAddress::Names(o_.db) ? store::PostgresAddress(o_.db).Shown() : o_.db;
  else
    storeShown_ = o_.outputDir;
  const platform::Micros limit = static_cast<platform::Micros>(o_.hookSeconds) * platform::kSecond;
  if (!o_.onDownload.empty()) downloadHook_ = std::make_unique<HookRunner>("--on-download", o_.onDownload, limit, log_);
  if (!o_.onAttention.empty())
    attentionHook_ = std::make_unique<HookRunner>("--on-attention", o_.onAttention, limit, log_);
}

bool Watch::HooksIdle() const {
  return (!downloadHook_ || downloadHook_->Idle()) && (!attentionHook_ || attentionHook_->Idle());
}

int Watch::StartWebView(web::ListenSetup listen) {
  // Every state a port can be in, as the status names them.
  std::vector<std::string> states;
  for (int s = 0; s < 64; ++s)
    if (const std::string name = PortWatcher::StateName(static_cast<PortWatcher::State>(s)); name != "unknown")
      states.push_back(name);
  const bool token = listen.token.has_value();
  Result<std::unique_ptr<WatchWebView>> started =
      WatchWebView::Start(std::move(listen), o_.db, std::move(states), [this](const std::string& news) {
        log_.Program(WatchLog::kNotice, "web view: " + news);
      });
  if (!started) return Fail(started.Error(), 1);
  web_ = std::move(*started);
  log_.Program(WatchLog::kInfo, "serving the station at " + web_->Url() + (token ? " (each request needs the token)" : ""));
  return 0;
}

void Watch::PublishProgress() {
  progressTask_ = platform::EventLoop::Current().ScheduleAfter(kProgressPeriod, [this] { PublishProgress(); });
  for (const auto& p : ports_)
    if (p->Running()) {
      const std::string json = StatusJson();
      if (web_) web_->Publish(json);
      // The channel sends only what changed.
      if (group_) group_->SendState(json);
      return;
    }
}

void Watch::OnStopSignal(int signal) {
  if (stopping_) return;
  stopping_ = true;
  stopAt_ = platform::EventLoop::Current().Now();
  // A group's main process passes its signal on and says so itself; 0
  // when it went away.
  if (!group_ || signal == 0) {
    const std::string cause = signal != 0 ? "on " + SignalName(signal) : "as the watch's main process is gone";
    log_.Program(WatchLog::kNotice, "stopping " + cause +
                                        ": exchanges in progress end with the reader restarted; a second signal "
                                        "stops at once");
  }
  if (!group_) service_.Stopping();
  for (auto& p : ports_) p->Stop(signal);
  if (downloadHook_) downloadHook_->Stop();
  if (attentionHook_) attentionHook_->Stop();
  WriteStatus();
}

int Watch::Run() {
  signal(SIGPIPE, SIG_IGN);
  platform::EventLoop& loop = platform::EventLoop::Current();
  loop.UseRealClock();
  // Nobody is at a keyboard: a message box is written out and answered OK.
  platform::SetMessageBoxMode(platform::MessageBoxMode::NonInteractive);
  started_ = LocalTimestamp();

  Result<std::unique_ptr<GroupChannel>> group = GroupChannel::FromEnvironment();
  if (!group) return Fail(group.Error(), 1);
  group_ = std::move(*group);
  if (o_.devices.empty()) return Fail("give at least one --device", kUsageError);
  if (std::set<std::string>(o_.devices.begin(), o_.devices.end()).size() != o_.devices.size())
    return Fail("a device is named twice", kUsageError);
  served_ = group_ ? group_->Devices(o_.devices) : o_.devices;
  if (served_.empty()) return Fail("a group with no devices of the watch's", 1);
  // A web view that could not be served is refused before anything starts;
  // a group's web view is its main process's.
  std::optional<web::ListenSetup> listen;
  if (!o_.http.empty() && !group_) {
    Result<web::ListenSetup> checked = web::ListenSetup::FromOptions(o_.http, o_.httpTokenFile);
    if (!checked) return Fail(checked.Error(), kUsageError);
    listen = std::move(*checked);
  }
  // Only the service's main process tells systemd; a group's is one of its
  // children.
  if (group_) unsetenv("NOTIFY_SOCKET");
  if (!group_ && served_.size() > GroupChannel::kGroupSize) return RunGroups(std::move(listen));
  // A database file made here is removed again when the watch fails to
  // start, so that a wrong option leaves no empty database behind (not by
  // one watch of a group: another may have it open by then).
  const bool newDatabase = !group_ && IsNewDatabaseFile(o_.db);
  const auto startFailed = [this, newDatabase](int status) {
    if (newDatabase) {
      store_.reset();
      RemoveDatabaseFile(o_.db);
    }
    return status;
  };
  if (const int status = MakeSinks(); status != 0) return status;
  if (!o_.statusFile.empty() && !group_) status_ = std::make_unique<StatusWriter>(o_.statusFile, log_);
  if (group_) group_->OnStop([this](int signal) { OnStopSignal(signal); });
  MakeHooks();
  if (listen)
    if (const int status = StartWebView(std::move(*listen)); status != 0) return startFailed(status);

  host_ = std::make_unique<vbhost::Host>();
  const Result<OrvikModel> loaded = LoadOrvikModel(*host_, o_.library, /*runTime=*/true);
  if (!loaded) return startFailed(Fail(loaded.Error(), 1));
  vbhost::ControlLibrary* library = loaded->library;
  const vbhost::ModelInfo* model = loaded->model;
  if (const Result<void> started = devices_.Start(); !started) return startFailed(Fail(started.Error(), 1));

  vbhost::Form& form = host_->CreateForm("Docks", 220, 80 * static_cast<std::int16_t>(served_.size()));
  for (std::size_t i = 0; i < served_.size(); ++i) {
    const Result<vbhost::Control*> placed =
        form.PlaceControl(*model, 10, static_cast<std::int16_t>(10 + 70 * i), 200, 60);
    if (!placed) return startFailed(Fail("cannot place a control: " + placed.Error(), 1));
    vbhost::Control* control = *placed;
    if (o_.fast && !ChooseFastTiming(*library, control->Window()))
      return startFailed(
          Fail("--fast: the control library " + library->Path() + " offers no fast timing profile", kUsageError));
    PortWatcher::Settings s;
    s.port = static_cast<int>(i) + 1;
    s.device = served_[i];
    const auto own = o_.deviceIds.find(s.device);
    s.id = own != o_.deviceIds.end() ? own->second : o_.id;
    s.readIdentity = !o_.noReadId;
    s.initAfter = o_.initAfter;
    s.programFile = o_.programFile;
    s.every = static_cast<platform::Micros>(o_.everyMinutes) * 60 * platform::kSecond;
    // The database commits on its own thread: a reader is reset only once
    // its records are in, and no port waits for another's commits.
    s.holdReset = store_ != nullptr && ExchangeRunner::CanHoldReset(*library);
    const store::StoreWorker::Commits commits =
        s.holdReset ? store::StoreWorker::Commits::Later : store::StoreWorker::Commits::BeforeWriteReturns;
    ports_.push_back(
        std::make_unique<PortWatcher>(*control, *library, s,
                                      [records = sinks_[i].get(), commits](const store::DownloadStart& start) {
                                        return records->Open(start, commits);
                                      },
                                      devices_, log_, [this] { WriteStatus(); }));
    const auto withStore = [this](HookRunner* hook) -> PortWatcher::FactsHook {
      if (hook == nullptr) return {};
      return [this, hook](const DownloadFacts& facts) {
        DownloadFacts told = facts;
        told.store = storeShown_;
        hook->Run(told);
      };
    };
    ports_.back()->OnDownloadCommitted(withStore(downloadHook_.get()));
    ports_.back()->OnNeedsAttention(withStore(attentionHook_.get()));
    if (const Result<void> configured = ports_.back()->Configure(); !configured)
      return startFailed(Fail(configured.Error(), kUsageError));
  }
  platform::SetTextRunObserver([this, &form](HWND hwnd, const platform::TextRun& run) {
    for (std::size_t i = 0; i < ports_.size(); ++i)
      if (form.Controls().size() > i && form.Controls()[i]->Window() == hwnd) ports_[i]->OnControlText(run.text);
  });

  StopSignals signals;
  if (!signals.Install([this](int signal) { OnStopSignal(signal); }))
    return startFailed(Fail("cannot watch for SIGTERM", 1));

  std::string where = store_ ? store_->Name() : std::string();
  if (!o_.outputDir.empty()) where += (where.empty() ? "" : " and ") + o_.outputDir;
  const std::string who = group_ ? "group " + std::to_string(group_->Index() + 1) + ": " : std::string();
  log_.Program(WatchLog::kInfo, who + "watching " + std::to_string(ports_.size()) + " port" +
                                    (ports_.size() == 1 ? "" : "s") + "; records go to " + where);
  for (auto& p : ports_) p->Start();
  WriteStatus();
  if (web_ || (group_ && !o_.http.empty())) PublishProgress();
  // Ready once every port is watched and the web view listens; the
  // watchdog is pinged from this loop, so a loop that hangs is seen.
  service_.Ready(StatusLine());
  if (const std::uint64_t watchdog = ServiceNotifier::WatchdogMicros(); watchdog != 0)
    PingWatchdog(static_cast<platform::Micros>(watchdog / 2));

  // A stopping watch also waits for the hooks running, each within its limit.
  const auto allStopped = [this] {
    for (const auto& p : ports_)
      if (!p->Stopped()) return false;
    return HooksIdle();
  };
  platform::Micros allowance = kStopAllowance;
  for (const HookRunner* hook : {downloadHook_.get(), attentionHook_.get()})
    if (hook != nullptr) allowance = std::max(allowance, hook->LongestRun() + platform::kSecond);
  int status = 0;
  while (!(stopping_ && allStopped())) {
    host_->RunUntil([&] { return stopping_ && allStopped(); }, platform::kSecond);
    if (stopping_ && !allStopped() && loop.Now() - stopAt_ > allowance) {
      status = Fail(HooksIdle() ? "an exchange did not end after it was stopped; giving up"
                                : "a hook did not end after it was killed; giving up",
                    1);
      break;
    }
  }
  if (status == 0 && !group_) log_.Program(WatchLog::kNotice, "stopped");
  WriteStatus();
  return status;
}

// Past four ports: the records' places are checked once here, then every
// group of four is a process of its own, with this command line. The web
// view is this process's, over the groups' merged status.
int Watch::RunGroups(std::optional<web::ListenSetup> listen) {
  const bool newDatabase = IsNewDatabaseFile(o_.db);
  if (const int status = MakeSinks(); status != 0) return status;
  sinks_.clear();
  std::string where = store_ ? store_->Name() : std::string();
  if (!o_.outputDir.empty()) where += (where.empty() ? "" : " and ") + o_.outputDir;
  store_.reset();
  const auto startFailed = [this, newDatabase](int status) {
    if (newDatabase) RemoveDatabaseFile(o_.db);
    return status;
  };
  Result<std::vector<std::string>> command = WatchSupervisor::OwnCommandLine();
  if (!command) return startFailed(Fail(command.Error(), 1));
  if (listen)
    if (const int status = StartWebView(std::move(*listen)); status != 0) return startFailed(status);
  // A group that stops waits for its hooks too.
  const platform::Micros allowance =
      WatchSupervisor::kStopAllowance + static_cast<platform::Micros>(o_.hookSeconds) * platform::kSecond;
  WatchSupervisor::Settings settings{
      o_.devices, o_.statusFile, where, std::move(*command), allowance,
      [this](const std::string& json, const std::vector<std::string>& states) {
        if (web_) web_->Publish(json);
        service_.Status(ServiceNotifier::PortsLine(states));
      },
      [this] { service_.Stopping(); }};
  WatchSupervisor supervisor(std::move(settings), log_);
  // The groups are started by the supervisor's first step; systemd hears
  // of the main process, whose loop pings the watchdog.
  service_.Ready(std::to_string(o_.devices.size()) + " ports in groups of " +
                 std::to_string(GroupChannel::kGroupSize));
  if (const std::uint64_t watchdog = ServiceNotifier::WatchdogMicros(); watchdog != 0)
    PingWatchdog(static_cast<platform::Micros>(watchdog / 2));
  return supervisor.Run();
}

int RunWatch(const WatchOptions& options) {
  Watch watch(options);
  return watch.Run();
}

}  // namespace cli
