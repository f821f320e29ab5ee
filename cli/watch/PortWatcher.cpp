#include "cli/watch/PortWatcher.h"

#include "cli/exchange/ErrorMeanings.h"
#include "cli/exchange/LocalTimestamp.h"
#include "cli/exchange/StopSignals.h"
#include "cli/watch/RefusingSink.h"
#include "control/OrvikControl.h"
#include "engine/StartMode.h"
#include "host/ControlLibrary.h"
#include "platform/comm/DeviceTable.h"
#include "store/ClockDrift.h"

namespace cli {
namespace {

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the log says when a probe finds a docked reader holding records.
constexpr const char* kHoldsRecords =
    "the reader in the cradle holds records that were not downloaded (a reader put in as the last one left, or "
    "records taken in the cradle); downloading it";

// "5 s", "40 s", "2 min 40 s", "5 min".
std::string Duration(platform::Micros micros) {
  const long long seconds = static_cast<long long>(micros / platform::kSecond);
  if (seconds < 60) return std::to_string(seconds) + " s";
  std::string text = std::to_string(seconds / 60) + " min";
  if (seconds % 60 != 0) text += " " + std::to_string(seconds % 60) + " s";
  return text;
}

}  // namespace

PortWatcher::PortWatcher(vbhost::Control& control, const vbhost::ControlLibrary& library, Settings settings,
                         OpenRecords openRecords, DeviceAppearance& devices, const WatchLog& log,
                         std::function<void()> changed)
    : settings_(std::move(settings)),
      openRecords_(std::move(openRecords)),
      devices_(devices),
      log_(log),
      changed_(std::move(changed)),
      library_(library),
      runner_(control, library, RunnerEvents()),
      since_(LocalTimestamp()) {
  runner_.HoldResetUntilDurable(settings_.holdReset);
}

PortWatcher::~PortWatcher() {
  CancelLater();
  if (stopTask_ != 0) loop_.Cancel(stopTask_);
  if (probeCut_ != 0) loop_.Cancel(probeCut_);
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
    case State::NeedsAttention: return "needs attention";
    case State::Stopped: return "stopped";
  }
  return "unknown";
}

platform::Micros PortWatcher::RetryDelay(int failuresInARow) {
  platform::Micros delay = kAfterFault;
  for (int i = 1; i < failuresInARow && delay < kLongestRetry; ++i) delay *= 2;
  return delay < kLongestRetry ? delay : kLongestRetry;
}

Result<void> PortWatcher::Configure() {
  platform::SetCommDevicePath(settings_.port, settings_.device);
  properties_.port = settings_.port;
  properties_.id = settings_.id;
  properties_.readIdentity = settings_.readIdentity;
  // The shortest time-out: the control makes it 5 s, six unlocks 2 s
  // apart, which is the probe's length and rate.
  properties_.timeout = 0;
  properties_.showErrors = false;
  properties_.showStatus = true;
  properties_.loadProgram = false;
  return runner_.SetProperties(properties_);
}

ExchangeRunner::Events PortWatcher::RunnerEvents() {
  ExchangeRunner::Events events;
  events.answered = [this] { OnAnswered(); };
  events.writeFailed = [this](const std::string& reason) {
    if (kind_ == Kind::Presence) {
      if (newReader_.empty()) newReader_ = kHoldsRecords;
      return;
    }
    writeFailure_ = reason;
    Log(WatchLog::kError,
        "cannot store a record (" + reason + "); stopping before the reader is reset, so it keeps its records");
  };
  events.afterRow = [this](const store::InputRow& row) {
    if (row.type == 0) IdentityKnown();
  };
  events.sent = [this](const std::string& command) { OnProbeCommand(command); };
  events.ended = [this] { Ended(); };
  return events;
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
  readerId_.reset();
  StartAfresh();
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
  if (stopping_ || runner_.Running()) return;
  kind_ = kind;
  newReader_.clear();
  writeFailure_.clear();
  identityAsked_ = false;
  records_.reset();
  runner_.SetSink(nullptr);
  if (kind == Kind::Presence) {
    // A probe takes no rows: should it ever get as far as the reader's
    // clock, the refused row stops it there, long before any reset.
    records_ = std::make_unique<RefusingSink>("a probe takes no rows");
    runner_.SetSink(records_.get());
  }
  const bool load = kind == Kind::Initialize && settings_.initAfter;
  const bool withFile = load && !settings_.programFile.empty();
  // Without a program file an Initialize resets the map, as a download does.
  properties_.loadProgram = withFile;
  properties_.programFile = withFile ? settings_.programFile : std::string();
  if (const Result<void> set = runner_.SetProperties(properties_); !set) {
    Log(WatchLog::kError, "cannot set the program properties: " + set.Error());
    Later(kRetryLater, kind);
    return;
  }
  if (kind == Kind::Initialize) SetState(State::Initializing);
  const StartMode mode = kind == Kind::Initialize ? StartMode::Initialize : StartMode::Download;
  if (const Result<void> started = runner_.Start(mode); !started) {
    Log(WatchLog::kError, "cannot start the control: " + started.Error());
    Later(kRetryLater, kind);
    return;
  }
  if (kind == Kind::Download && state_ == State::Empty && !docked_ && failuresInARow_ == 0 &&
      settings_.shortProbe > 0)
    CutProbeShort();
}

// Only a line that stayed silent is cut: a device that sends anything,
// noise included, has the control's whole probe.
void PortWatcher::CutProbeShort() {
  if (probeCut_ != 0) loop_.Cancel(probeCut_);
  probeCut_ = loop_.ScheduleAfter(settings_.shortProbe, [this] {
    probeCut_ = 0;
    if (!runner_.Running() || runner_.Answered() || runner_.HeardSinceCommand() || stopping_) return;
    cutShort_ = true;
    RequestStop();
  });
}

void PortWatcher::OnControlText(std::string_view text) { runner_.OnControlText(text); }

void PortWatcher::OnAnswered() {
  freshDevice_ = false;
  reported_.clear();
  switch (kind_) {
    case Kind::Presence:
      // Something answers: the probe goes on to tell whether it is the
      // reader that was downloaded (OnProbeCommand).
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
  Log(WatchLog::kInfo, failuresInARow_ > 0 ? "download started again" : "download started");
  SetState(State::Downloading);
  // The reader answered over the port this control holds locked.
  const store::DownloadStart start{settings_.id, settings_.device, {}, /*deviceLocked=*/true};
  Result<std::unique_ptr<store::RecordSink>> opened = openRecords_(start);
  if (!opened) {
    writeFailure_ = opened.Error();
    Log(WatchLog::kError, "cannot store the download (" + opened.Error() +
                              "); stopping before the reader is reset, so it keeps its records");
    RequestStop();
    return;
  }
  records_ = std::move(*opened);
  runner_.SetSink(records_.get());
}

// A probe of a docked reader is a Download that goes on past the unlock
// until it is clear whether the reader in the cradle is the one downloaded
// last: one with another ID, or one whose record count is not 0 (the count
// 0000 of the reader that was reset, which the control answers with the
// restart alone), is a reader put in within moments of the other leaving,
// or one that took records in the cradle. Either is downloaded; the probe
// is stopped first, so the reader is only restarted.
void PortWatcher::OnProbeCommand(const std::string& command) {
  if (kind_ != Kind::Presence || !newReader_.empty() || stopping_) return;
  if (command.rfind("R 0840.", 0) == 0) {
    // The count read: the identity read before it is over.
    const std::optional<std::int64_t> reported = ReadsIdentity() ? runner_.ReportedReaderId() : std::nullopt;
    if (reported && readerId_ && *reported != *readerId_)
      newReader_ = "reader docked: reader " + std::to_string(*reported) + " in place of reader " +
                   std::to_string(*readerId_);
  } else if (command.rfind("R 0845.", 0) == 0) {
    // The clock read follows only a count that is not 0000.
    newReader_ = kHoldsRecords;
  }
  if (newReader_.empty()) return;
  // Not from inside the control's step.
  if (stopTask_ == 0)
    stopTask_ = loop_.ScheduleAfter(0, [this] {
      stopTask_ = 0;
      RequestStop();
    });
}

// The control restarts the reader when the exchange had begun, and ends at
// once when nothing was confirmed yet.
void PortWatcher::RequestStop() { runner_.Stop(); }

void PortWatcher::Stop(int signal) {
  stopping_ = true;
  if (stopSignal_ == 0) stopSignal_ = signal;
  CancelLater();
  devices_.Forget(settings_.device);
  if (runner_.Running()) {
    RequestStop();
    return;
  }
  // An exchange that has just ended is recorded first; Ended stops then.
  if (runner_.EndPending()) return;
  SetState(State::Stopped);
}

void PortWatcher::Ended() {
  if (runner_.Running()) return;  // a new exchange already began
  const bool completed = runner_.Completed();
  const bool answered = runner_.Answered();
  const bool cutShort = cutShort_;
  cutShort_ = false;
  if (probeCut_ != 0) loop_.Cancel(probeCut_);
  probeCut_ = 0;
  if (cutShort && !answered && !stopping_) {
    // Nobody in the cradle, as before.
    SetState(State::Empty);
    Later(settings_.shortProbePause, Kind::Download);
    return;
  }
  switch (kind_) {
    case Kind::Download:
      if (answered) {
        EndedDownload(completed);
        return;
      }
      break;
    case Kind::Presence:
      if (answered) {
        if (stopping_) break;
        if (!newReader_.empty()) {
          Log(WatchLog::kInfo, newReader_);
          newReader_.clear();
          Begin(Kind::Download);
          return;
        }
        EnterDocked();
        return;
      }
      break;
    case Kind::Initialize:
      if (answered) {
        if (completed)
          Log(WatchLog::kInfo, "reader initialized: clock set, reader ID " + std::to_string(settings_.id) +
                                   ", data map reset" +
                                   (settings_.programFile.empty() ? std::string()
                                                                  : ", program " + settings_.programFile + " loaded"));
        else if (runner_.Failed() && !runner_.StopRequested())
          Log(WatchLog::kError, "initialize failed: ComError " + std::to_string(runner_.ErrorCode()) + ": " +
                                    ErrorMeaning(runner_.ErrorCode(), settings_.device, runner_.Replies()));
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
  const store::DownloadEnd end = runner_.End();
  store::Tally tally;
  bool recordedEnd = false;
  if (records_) {
    const Result<void> recorded = records_->Finish(end);
    recordedEnd = static_cast<bool>(recorded);
    if (!recorded) Log(WatchLog::kError, "cannot record the end of the download: " + recorded.Error());
    tally = records_->Counts();
    records_.reset();
    runner_.SetSink(nullptr);
  }
  // A row file keeps no tally: every record it took is new to it.
  if (tally.download == 0) tally.newRecords = runner_.Records();
  ++downloads_;
  last_.any = true;
  last_.at = LocalTimestamp();
  last_.records = tally.newRecords;
  last_.alreadyHeld = tally.heldRecords;
  last_.download = tally.download;
  last_.errorCode = runner_.ErrorCode();
  last_.replies = runner_.Replies();
  // How far the reader's clock was off, as the store judged it.
  if (tally.download != 0) clockDriftMinutes_ = tally.clockDriftMinutes;
  if (const std::optional<std::string> drift =
          store::ClockDriftWarning(tally.readerId, tally.clockDriftMinutes, completed))
    Log(WatchLog::kWarning, *drift);
  std::string stored = Plural(tally.newRecords, "record", "records") + " stored (" +
                       std::to_string(tally.heldRecords) + " already held)";
  if (tally.download != 0) stored += ", download " + std::to_string(tally.download);
  if (completed && !runner_.ClockSeen()) IdentityKnown();  // the count 0000 comes after the identity read
  const std::string reader = ReaderName();
  if (!reader.empty()) stored += ", from " + reader;
  if (completed) {
    StartAfresh();
    last_.outcome = "stored";
    TellCommitted(recordedEnd);
    lastDownloadAt_ = loop_.Now();
    Log(WatchLog::kNotice, runner_.ClockSeen() ? stored : (reader.empty() ? "the reader" : reader) + " held no records");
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
  const std::string kept =
      end.resetAcknowledged ? "the reader had already confirmed its reset" : "the reader keeps its records";
  // Tried again unless the watch is stopping: a reader still in its cradle
  // is downloaded whole, one that was taken out is noticed by the next try.
  const std::string again = stopping_ ? std::string() : "; trying again in " + Duration(RetryDelay(failuresInARow_ + 1));
  std::string cause;
  if (end.outcome == store::Outcome::Failed) {
    last_.outcome = "failed";
    TellCommitted(recordedEnd);
    cause = "ComError " + std::to_string(runner_.ErrorCode()) + ": " +
            ErrorMeaning(runner_.ErrorCode(), settings_.device, runner_.Replies());
    Log(WatchLog::kError, "download failed: " + cause + "; " + stored + "; " + kept + again);
  } else {
    // A stop is a stop, whatever the control reported after it.
    last_.outcome = "stopped";
    last_.errorCode = 0;
    TellCommitted(recordedEnd);
    cause = !writeFailure_.empty() ? "cannot store the records: " + writeFailure_ : "the download was stopped";
    Log(WatchLog::kWarning, "download stopped" + StopCause() + ", the reader restarted; " + stored + "; " + kept +
                                (stopping_ ? std::string() : again));
  }
  if (stopping_) {
    SetState(State::Stopped);
    return;
  }
  FailedAttempt(cause);
}

void PortWatcher::FailedAttempt(const std::string& cause) {
  ++failuresInARow_;
  lastCause_ = cause;
  const platform::Micros delay = RetryDelay(failuresInARow_);
  if (failuresInARow_ < kAttentionAfter) {
    SetState(State::Empty);
  } else {
    SetState(State::NeedsAttention, cause);
    if (failuresInARow_ == kAttentionAfter) {
      Log(WatchLog::kWarning, "needs attention: " + std::to_string(failuresInARow_) +
                                  " downloads in a row failed, the last: " + cause + "; trying again in " +
                                  Duration(delay) + ", then less and less often, at most every " +
                                  Duration(kLongestRetry) + ", until it works or the reader is taken out");
      TellAttention();
    }
  }
  Later(delay, Kind::Download);
}

bool PortWatcher::ReadsIdentity() const {
  return settings_.readIdentity && library_.Export("ORVIKSETIDENTITYREAD") != nullptr;
}

void PortWatcher::IdentityKnown() {
  if (!ReadsIdentity()) return;
  identityAsked_ = true;
  readerId_ = runner_.ReportedReaderId();
  if (!readerId_)
    Log(WatchLog::kWarning, "identity unknown: the reader did not answer the read of its ID; the download goes on, "
                            "its records filed under the ID the unlock sent, " +
                                std::to_string(settings_.id));
}

std::string PortWatcher::ReaderName() const {
  if (!identityAsked_) return std::string();
  return readerId_ ? "reader " + std::to_string(*readerId_) : "a reader of unknown identity";
}

void PortWatcher::StartAfresh() {
  failuresInARow_ = 0;
  lastCause_.clear();
}

void PortWatcher::TellCommitted(bool recorded) const {
  if (!recorded || !onCommitted_) return;
  DownloadFacts facts;
  facts.device = settings_.device;
  facts.readerId = runner_.ReportedReaderId().value_or(settings_.id);
  facts.download = last_.download;
  facts.result = last_.outcome;
  facts.recordsNew = last_.records;
  facts.recordsHeld = last_.alreadyHeld;
  onCommitted_(facts);
}

void PortWatcher::TellAttention() const {
  if (!onAttention_) return;
  DownloadFacts facts;
  facts.device = settings_.device;
  facts.readerId = readerId_.value_or(settings_.id);
  facts.result = "needs attention";
  facts.cause = lastCause_;
  facts.failuresInARow = failuresInARow_;
  onAttention_(facts);
}

// How a stop came about, for the log: " by signal 15 (SIGTERM)", or empty.
std::string PortWatcher::StopCause() const {
  return stopSignal_ != 0 ? " by " + SignalDescription(stopSignal_) : std::string();
}

void PortWatcher::EnterDocked() {
  SetState(State::Docked);
  const bool due = settings_.every > 0 && loop_.Now() - lastDownloadAt_ >= settings_.every;
  Later(kDockedPause, due ? Kind::Download : Kind::Presence);
}

void PortWatcher::EndedUnanswered() {
  const std::int16_t code = runner_.Failed() ? runner_.ErrorCode() : std::int16_t{0};
  const bool present = DeviceAppearance::Exists(settings_.device);
  if (code == ERR_READER_TIMEOUT && present && runner_.Replies() == ReaderReplies::Unreadable && !stopping_) {
    // Something in the cradle answers, but never a reply that can be read:
    // a download that fails from its first command.
    const std::string cause = "ComError " + std::to_string(code) + ": " +
                              ErrorMeaning(code, settings_.device, runner_.Replies());
    Log(WatchLog::kError, "download failed: " + cause + "; trying again in " + Duration(RetryDelay(failuresInARow_ + 1)));
    FailedAttempt(cause);
    return;
  }
  if (code == ERR_READER_TIMEOUT && present) {
    StartAfresh();
    if (docked_) {
      docked_ = false;
      Log(WatchLog::kInfo, "reader removed");
      readerId_.reset();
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
  const std::string meaning =
      "ComError " + std::to_string(code) + ": " + ErrorMeaning(code, settings_.device, runner_.Replies());
  // A device that has just appeared may not be ready for its users yet
  // (udev sets its group and mode just after making it).
  platform::Micros retry = kRetryLater;
  if (freshDevice_ && ++freshTries_ <= 5) retry = kFreshDevice;
  if (code == ERR_PORT_OPEN) {
    Report(WatchLog::kWarning, "busy", "in use by another program (" + meaning + "); trying again every " +
                                           std::to_string(kRetryLater / platform::kSecond) + " s");
    SetState(State::Busy, meaning);
  } else {
    if (!(code == ERR_DEVICE_UNAVAILABLE && retry == kFreshDevice))
      Report(WatchLog::kError, "code" + std::to_string(code),
             "cannot use the device (" + meaning + "); trying again every " +
                 std::to_string(kRetryLater / platform::kSecond) + " s");
    SetState(State::Unavailable, meaning);
  }
  Later(retry, Kind::Download);
}

}  // namespace cli
