#include "cli/watch/PortWatcher.h"

#include <algorithm>

#include "cli/exchange/ControlTimestamps.h"
#include "cli/exchange/ErrorMeanings.h"
#include "cli/exchange/LocalTimestamp.h"
#include "cli/terminal/ProgressLine.h"
#include "engine/StartMode.h"
#include "host/Control.h"
#include "host/EventArgs.h"
#include "platform/comm/DeviceTable.h"

namespace cli {
namespace {

// The control's percentage passes 69 only once the reader has confirmed
// its map reset (68 at the reset's send, plus 2 for its reply); the
// record phase stops at 69.
constexpr int kResetConfirmedPercent = 70;

constexpr std::int16_t kReaderTimeout = 255;
constexpr std::int16_t kDeviceUnavailable = 68;
constexpr std::int16_t kPortInUse = 254;

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

PortWatcher::PortWatcher(vbhost::Control& control, Settings settings, DownloadSink& sink, DeviceAppearance& devices,
                         const WatchLog& log, std::function<void()> changed)
    : control_(control),
      settings_(std::move(settings)),
      sink_(sink),
      devices_(devices),
      log_(log),
      changed_(std::move(changed)),
      since_(LocalTimestamp()) {}

PortWatcher::~PortWatcher() {
  CancelLater();
  devices_.Forget(settings_.device);
}

const char* PortWatcher::StateName(State state) {
  switch (state) {
    case State::WaitingForDevice: return "waiting-for-device";
    case State::Unavailable: return "unavailable";
    case State::Busy: return "busy";
    case State::Empty: return "empty";
    case State::Downloading: return "downloading";
    case State::Initializing: return "initializing";
    case State::Docked: return "docked";
    case State::Stopped: return "stopped";
  }
  return "unknown";
}

Result<void> PortWatcher::Configure() {
  platform::SetCommDevicePath(settings_.port, settings_.device);
  struct Setting {
    const char* name;
    std::int64_t value;
  } const settings[] = {
      {"vCommPort", settings_.port - 1},
      {"vID", settings_.id},
      // The shortest time-out: the control makes it 5 s, six unlocks 2 s
      // apart, which is the probe's length and rate.
      {"vTimeOut", 0},
      {"vShowErrors", 0},
      {"vShowStatus", -1},
      {"vLoadProgram", 0},
      // The formats that keep every field; the rows carry ISO 8601.
      {"vFormatDate", kLosslessDateFormat},
      {"vFormatTime", kLosslessTimeFormat},
  };
  for (const Setting& s : settings) {
    if (const Result<void> set = control_.SetProperty(s.name, static_cast<std::int32_t>(s.value)); !set)
      return Failure{std::string("cannot set ") + s.name + ": " + set.Error()};
  }
  control_.On("ComInput", [this](vbhost::EventArgs& a) { OnInput(a); });
  control_.On("ComError", [this](vbhost::EventArgs& a) {
    failed_ = true;
    errorCode_ = a.Integer(0);
  });
  control_.On("ComEnd", [this](vbhost::EventArgs&) {
    running_ = false;
    endPending_ = true;
    // Not inside the event: the control's step that raised it is still running.
    loop_.ScheduleAfter(0, [this] { Ended(); });
  });
  return {};
}

void PortWatcher::Log(WatchLog::Priority priority, const std::string& text) const {
  log_.Port(priority, settings_.device, text);
}

void PortWatcher::Report(WatchLog::Priority priority, const std::string& key, const std::string& text) {
  if (reported_ == key) return;
  reported_ = key;
  Log(priority, text);
}

void PortWatcher::SetState(State state, std::string problem) {
  if (state != state_ || problem != problem_) {
    state_ = state;
    problem_ = std::move(problem);
    since_ = LocalTimestamp();
  }
  changed_();
}

void PortWatcher::Start() {
  if (!DeviceAppearance::Exists(settings_.device)) {
    WaitForDevice();
    return;
  }
  SetState(State::Empty);
  Begin(Kind::Download);
}

void PortWatcher::WaitForDevice() {
  docked_ = false;
  Report(WatchLog::kNotice, "absent", "device not present; waiting for it to appear");
  SetState(State::WaitingForDevice, "the device does not exist");
  devices_.WaitFor(settings_.device, [this] {
    if (stopping_) return;
    Log(WatchLog::kInfo, "device appeared");
    reported_.clear();
    freshDevice_ = true;
    freshTries_ = 0;
    SetState(State::Empty);
    Begin(Kind::Download);
  });
}

void PortWatcher::CancelLater() {
  if (pending_ != 0) loop_.Cancel(pending_);
  pending_ = 0;
}

void PortWatcher::Later(platform::Micros delay, Kind kind) {
  CancelLater();
  pending_ = loop_.ScheduleAfter(delay, [this, kind] {
    pending_ = 0;
    Begin(kind);
  });
}

void PortWatcher::Begin(Kind kind) {
  if (stopping_ || running_) return;
  kind_ = kind;
  answered_ = failed_ = stopRequested_ = begun_ = writeFailed_ = clockSeen_ = false;
  errorCode_ = 0;
  maxPercent_ = 0;
  records_ = 0;
  const bool load = kind == Kind::Initialize && settings_.initAfter;
  const bool withFile = load && !settings_.programFile.empty();
  // Without a program file an Initialize resets the map, as a download does.
  Result<void> set = control_.SetProperty("vLoadProgram", withFile ? -1 : 0);
  if (set) set = control_.SetTextProperty("vProgFileName", withFile ? settings_.programFile : std::string());
  if (!set) {
    Log(WatchLog::kError, "cannot set the program properties: " + set.Error());
    Later(kRetryLater, kind);
    return;
  }
  if (kind == Kind::Initialize) SetState(State::Initializing);
  running_ = true;
  const StartMode mode = kind == Kind::Initialize ? StartMode::Initialize : StartMode::Download;
  if (const Result<void> started = control_.SetProperty("vStart", static_cast<std::int16_t>(mode)); !started) {
    running_ = false;
    Log(WatchLog::kError, "cannot start the control: " + started.Error());
    Later(kRetryLater, kind);
  }
}

void PortWatcher::OnControlText(std::string_view text) {
  if (!running_) return;
  const std::optional<int> percent = ProgressLine::ParsePercent(text);
  if (!percent) return;
  maxPercent_ = std::max(maxPercent_, *percent);
  if (*percent > 0 && !answered_) {
    // Not from inside the paint.
    loop_.ScheduleAfter(0, [this] {
      if (running_ && !answered_) OnAnswered();
    });
  }
}

void PortWatcher::OnAnswered() {
  answered_ = true;
  freshDevice_ = false;
  reported_.clear();
  switch (kind_) {
    case Kind::Presence:
      // Still in its cradle: the reader is only restarted.
      RequestStop();
      return;
    case Kind::Initialize:
      return;
    case Kind::Download:
      break;
  }
  if (!docked_) {
    docked_ = true;
    Log(WatchLog::kInfo, "reader docked");
  }
  Log(WatchLog::kInfo, "download started");
  SetState(State::Downloading);
  if (const Result<void> begun = sink_.Begin({settings_.device, settings_.id}); !begun) {
    writeFailed_ = true;
    Log(WatchLog::kError, "cannot store the download (" + begun.Error() +
                              "); stopping before the reader is reset, so it keeps its records");
    RequestStop();
    return;
  }
  begun_ = true;
}

void PortWatcher::OnInput(vbhost::EventArgs& args) {
  if (kind_ != Kind::Download || writeFailed_) return;
  if (!answered_) OnAnswered();
  if (!begun_) return;
  store::InputRow row;
  row.type = args.Integer(3);
  row.controlDate = row.date = args.Text(0);
  row.controlTime = row.time = args.Text(1);
  row.record = args.Text(2);
  if (const auto moment = MomentOf(row.controlDate, kLosslessDateFormat, row.controlTime, kLosslessTimeFormat)) {
    row.timestamp = moment->IsoTimestamp();
    row.date = moment->IsoDate();
    row.time = moment->IsoTime();
  }
  if (const Result<void> written = sink_.Write(row); !written) {
    writeFailed_ = true;
    Log(WatchLog::kError, "cannot store a record (" + written.Error() +
                              "); stopping before the reader is reset, so it keeps its records");
    loop_.ScheduleAfter(0, [this] { RequestStop(); });
    return;
  }
  if (row.type == 0)
    clockSeen_ = true;
  else
    ++records_;
}

void PortWatcher::RequestStop() {
  if (!running_ || stopRequested_) return;
  if (control_.Firing()) {
    loop_.ScheduleAfter(0, [this] { RequestStop(); });
    return;
  }
  stopRequested_ = true;
  // The control restarts the reader when the exchange had begun, and ends
  // at once when nothing was confirmed yet.
  // 0 is a value vStart always takes.
  static_cast<void>(control_.SetProperty("vStart", 0));
}

void PortWatcher::Stop() {
  stopping_ = true;
  CancelLater();
  devices_.Forget(settings_.device);
  if (running_) {
    RequestStop();
    return;
  }
  // An exchange that has just ended is recorded first; Ended stops then.
  if (endPending_) return;
  SetState(State::Stopped);
}

void PortWatcher::Ended() {
  endPending_ = false;
  if (running_) return;  // a new exchange already began
  const bool completed = !failed_ && !stopRequested_;
  // An exchange that ended cleanly on its own had its unlock answered, even
  // when the window was not painted in between.
  if (completed && !answered_) OnAnswered();
  switch (kind_) {
    case Kind::Download:
      if (answered_) {
        EndedDownload(completed);
        return;
      }
      break;
    case Kind::Presence:
      if (answered_) {
        if (stopping_) break;
        EnterDocked();
        return;
      }
      break;
    case Kind::Initialize:
      if (answered_) {
        if (completed)
          Log(WatchLog::kInfo, "reader initialized: clock set, reader ID " + std::to_string(settings_.id) +
                                   (settings_.programFile.empty() ? std::string(", data map reset")
                                                                  : ", program " + settings_.programFile + " loaded"));
        else if (failed_)
          Log(WatchLog::kError, "initialize failed: ComError " + std::to_string(errorCode_) + ": " +
                                    ErrorMeaning(errorCode_, settings_.device));
        if (stopping_) break;
        EnterDocked();
        return;
      }
      break;
  }
  if (stopping_) {
    SetState(State::Stopped);
    return;
  }
  EndedUnanswered();
}

void PortWatcher::EndedDownload(bool completed) {
  store::Tally tally;
  if (begun_) {
    store::DownloadEnd end;
    end.outcome = completed ? store::Outcome::Complete : failed_ ? store::Outcome::Failed : store::Outcome::Stopped;
    end.comError = errorCode_;
    end.resetAcknowledged = completed || maxPercent_ >= kResetConfirmedPercent;
    if (const Result<void> recorded = sink_.End(end); !recorded)
      Log(WatchLog::kError, "cannot record the end of the download: " + recorded.Error());
    tally = sink_.Counts();
    begun_ = false;
  }
  // A row file keeps no tally: every record it took is new to it.
  if (tally.download == 0) tally.newRecords = records_;
  ++downloads_;
  last_.any = true;
  last_.at = LocalTimestamp();
  last_.records = tally.newRecords;
  last_.alreadyHeld = tally.heldRecords;
  last_.download = tally.download;
  last_.errorCode = errorCode_;
  std::string stored = Plural(tally.newRecords, "record", "records") + " stored (" +
                       std::to_string(tally.heldRecords) + " already held)";
  if (tally.download != 0) stored += ", download " + std::to_string(tally.download);
  if (completed) {
    last_.outcome = "stored";
    lastDownloadAt_ = loop_.Now();
    Log(WatchLog::kNotice, clockSeen_ ? stored : "the reader held no records");
    if (stopping_) {
      SetState(State::Stopped);
      return;
    }
    if (settings_.initAfter) {
      Begin(Kind::Initialize);
      return;
    }
    EnterDocked();
    return;
  }
  const bool reset = maxPercent_ >= kResetConfirmedPercent;
  const std::string kept = reset ? "the reader had already confirmed its reset" : "the reader keeps its records";
  if (failed_) {
    last_.outcome = "failed";
    Log(WatchLog::kError, "download failed: ComError " + std::to_string(errorCode_) + ": " +
                              ErrorMeaning(errorCode_, settings_.device) + "; " + stored + "; " + kept);
  } else {
    last_.outcome = "stopped";
    Log(WatchLog::kWarning, "download stopped, the reader restarted; " + stored + "; " + kept);
  }
  if (stopping_) {
    SetState(State::Stopped);
    return;
  }
  // Tried again: a reader still in its cradle is downloaded whole, one that
  // was taken out is noticed by the probe.
  SetState(State::Empty);
  Later(kAfterFault, Kind::Download);
}

void PortWatcher::EnterDocked() {
  SetState(State::Docked);
  const bool due = settings_.every > 0 && loop_.Now() - lastDownloadAt_ >= settings_.every;
  Later(kDockedPause, due ? Kind::Download : Kind::Presence);
}

void PortWatcher::EndedUnanswered() {
  const std::int16_t code = failed_ ? errorCode_ : 0;
  const bool present = DeviceAppearance::Exists(settings_.device);
  if (code == kReaderTimeout && present) {
    if (docked_) {
      docked_ = false;
      Log(WatchLog::kInfo, "reader removed");
    }
    reported_.clear();
    SetState(State::Empty);
    Later(kEmptyPause, Kind::Download);
    return;
  }
  if (!present) {
    if (docked_) Log(WatchLog::kWarning, "device went away");
    WaitForDevice();
    return;
  }
  const std::string meaning = "ComError " + std::to_string(code) + ": " + ErrorMeaning(code, settings_.device);
  // A device that has just appeared may not be ready for its users yet
  // (udev sets its group and mode just after making it).
  platform::Micros retry = kRetryLater;
  if (freshDevice_ && ++freshTries_ <= 5) retry = kFreshDevice;
  if (code == kPortInUse) {
    Report(WatchLog::kWarning, "busy", "in use by another program (" + meaning + "); trying again every " +
                                           std::to_string(kRetryLater / platform::kSecond) + " s");
    SetState(State::Busy, meaning);
  } else {
    if (!(code == kDeviceUnavailable && retry == kFreshDevice))
      Report(WatchLog::kError, "code" + std::to_string(code),
             "cannot use the device (" + meaning + "); trying again every " +
                 std::to_string(kRetryLater / platform::kSecond) + " s");
    SetState(State::Unavailable, meaning);
  }
  Later(retry, Kind::Download);
}

}  // namespace cli
