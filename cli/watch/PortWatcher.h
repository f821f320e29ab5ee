// One docking station: one control on one port, going round
//
//   wait for a reader -> download it -> (initialize it) -> wait until it is
//   taken out -> wait for the next one
//
// Waiting for a reader is a Download itself: the control's unlock, sent
// with the shortest time-out (vTimeOut 0, which the control raises to 5 s:
// six unlocks 2 s apart), with no error box. When nobody answers, the
// exchange ends with ComError 255 before anything else was sent, and the
// cradle is empty; when a reader answers, the same exchange goes on and
// downloads it. The exchange itself is the runner's (ExchangeRunner), which
// also tells when the unlock was answered.
//
// A reader that stays in its cradle after its download is probed the same
// way, and the probe goes on past the unlock to the reader's ID (when it is
// read) and its record count: the reader that was downloaded and reset
// reports the same ID and the count 0000, on which the control only
// restarts it ("G"), so a docked reader is never downloaded or reset twice.
// Another ID, or a count that is not 0000, is a reader swapped in before
// the last one was seen to leave (or records taken in the cradle): the
// probe is stopped (vStart 0, a restart) and the reader downloaded. Once a
// probe goes unanswered the reader has been taken out.
//
// A docked reader whose download fails is tried again after 5 s, then 10,
// 20, 40 ... at most 5 min apart; after three failures in a row the port
// needs attention (its state, a warning in the log, the attention callback
// once). The failed attempts are counted in the status (FailuresInARow,
// LastCause) and the log; only those the reader answered have a row in the
// store, at most 8 in the first 10 minutes and 12 an hour after. A cradle
// found empty ends the run: the reader docked next starts afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/exchange/ExchangeRunner.h"
#include "cli/ports/DeviceAppearance.h"
#include "cli/watch/DownloadFacts.h"
#include "cli/watch/WatchLog.h"
#include "platform/base/Result.h"
#include "platform/loop/EventLoop.h"
#include "store/Database.h"
#include "store/RecordSink.h"

namespace cli {

class PortWatcher {
 public:
  struct Settings {
    int port = 1;                  // COM1-COM4
    std::string device;            // the device path as the user gave it: the port's name
    std::int64_t id = 0;           // vID
    bool readIdentity = true;      // a download reads the reader's own ID
    bool initAfter = false;        // an Initialize after every clean download
    std::string programFile;       // loaded by that Initialize; empty: the map is reset
    platform::Micros every = 0;    // download a docked reader again after this long; 0: never
    // An empty cradle's probe is cut short: stopped when the device has
    // sent nothing this long after the probe began (its one unlock goes out
    // 500 ms after the port opens and is answered within some 200 ms), the
    // next one beginning shortProbePause later; so an empty cradle costs one
    // unlock every few seconds, not six. 0: the control's own time-out, six
    // unlocks 2 s apart, then kEmptyPause.
    platform::Micros shortProbe = kShortProbe;
    platform::Micros shortProbePause = kShortProbePause;
    // The records' sink commits after it took a row: the reader's reset
    // waits until they are in (ExchangeRunner::HoldResetUntilDurable).
    bool holdReset = false;
  };

  enum class State {
    WaitingForDevice,
    Unavailable,
    Busy,
    Empty,
    Downloading,
    Initializing,
    Docked,
    NeedsAttention,
    Stopped
  };

  // What the last download ended with.
  struct DownloadResult {
    bool any = false;
    std::string at;             // local time, ISO 8601
    std::string outcome;        // "stored", "failed" or "stopped"
    std::size_t records = 0;    // records stored by it
    std::size_t alreadyHeld = 0;
    std::int64_t download = 0;  // its row in the database; 0 without one
    std::int16_t errorCode = 0;
    ReaderReplies replies = ReaderReplies::None;  // with a ComError
  };

  // How long the watcher rests between probes. Documented in the README.
  static constexpr platform::Micros kEmptyPause = 1 * platform::kSecond;     // after an unanswered probe
  // The watch's short probes of an empty cradle (Settings::shortProbe).
  static constexpr platform::Micros kShortProbe = 1300 * platform::kMillisecond;
  static constexpr platform::Micros kShortProbePause = 7 * platform::kSecond;
  static constexpr platform::Micros kDockedPause = 2 * platform::kSecond;    // between probes of a docked reader
  static constexpr platform::Micros kAfterFault = 5 * platform::kSecond;     // after a first failed download
  static constexpr platform::Micros kLongestRetry = 5 * 60 * platform::kSecond;  // the back-off's ceiling
  static constexpr int kAttentionAfter = 3;  // failures in a row that make the port need attention
  static constexpr platform::Micros kRetryLater = 10 * platform::kSecond;    // a busy or unusable device
  static constexpr platform::Micros kFreshDevice = 1 * platform::kSecond;    // one that just appeared

  // How long the watcher waits before it tries a reader again after this
  // many failures in a row (1 or more): 5 s, doubled for each further
  // failure, at most kLongestRetry.
  static platform::Micros RetryDelay(int failuresInARow);

  // Where one download's rows go, opened once the reader has answered: a
  // failure when the download cannot be recorded.
  using OpenRecords = std::function<Result<std::unique_ptr<store::RecordSink>>(const store::DownloadStart& start)>;

  PortWatcher(vbhost::Control& control, const vbhost::ControlLibrary& library, Settings settings,
              OpenRecords openRecords, DeviceAppearance& devices, const WatchLog& log,
              std::function<void()> changed);
  ~PortWatcher();
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

  // Sets the properties that never change and hooks the events. Fails,
  // saying why, when the control refuses one.
  Result<void> Configure();
  void Start();
  // Ends safely: a running exchange is stopped as vStart 0 stops it (the
  // reader is restarted, never reset), and nothing new starts. `signal`:
  // the signal that asked for it, 0 for none.
  void Stop(int signal = 0);
  bool Stopped() const { return state_ == State::Stopped; }
  bool Running() const { return runner_.Running(); }

  // A text the control drew in its window.
  void OnControlText(std::string_view text);

  State CurrentState() const { return state_; }
  static const char* StateName(State state);
  const std::string& Since() const { return since_; }
  const std::string& Problem() const { return problem_; }
  const Settings& GetSettings() const { return settings_; }
  bool ReaderDocked() const { return docked_; }
  std::size_t Downloads() const { return downloads_; }
  const DownloadResult& LastResult() const { return last_; }
  // Downloads of the reader in the cradle that failed one after the other
  // (0 after a good one, or once the cradle was found empty), and why the
  // last of them failed (empty when none did).
  int FailuresInARow() const { return failuresInARow_; }
  const std::string& LastCause() const { return lastCause_; }
  // The ID the reader in the cradle (or the last one) reported of itself;
  // none when it was not read.
  std::optional<std::int64_t> ReaderId() const { return readerId_; }
  // How far the reader's clock was from this machine's at its last
  // download, in minutes (positive: fast); none when it is not known.
  std::optional<std::int64_t> ClockDriftMinutes() const { return clockDriftMinutes_; }
  // The exchange in progress (or the last one): its percentage and records.
  const ExchangeRunner& Runner() const { return runner_; }

  // Told once a download's end is recorded in its sink (whatever its
  // outcome), and once when the port comes to need attention (the third
  // failure in a row, after its state changed); the facts leave
  // `store` to the caller. Neither may start or stop an exchange.
  using FactsHook = std::function<void(const DownloadFacts&)>;
  void OnDownloadCommitted(FactsHook hook) { onCommitted_ = std::move(hook); }
  void OnNeedsAttention(FactsHook hook) { onAttention_ = std::move(hook); }

 private:
  enum class Kind { Download, Presence, Initialize };

  ExchangeRunner::Events RunnerEvents();
  void Begin(Kind kind);
  void Later(platform::Micros delay, Kind kind);
  void CutProbeShort();
  void CancelLater();
  void RequestStop();
  void OnAnswered();
  void OnProbeCommand(const std::string& command);
  void Ended();
  void EndedDownload(bool completed);
  void EndedUnanswered();
  void TellCommitted(bool recorded) const;
  void TellAttention() const;
  // A download failed for `cause`: counted, logged, and tried again later.
  void FailedAttempt(const std::string& cause);
  void StartAfresh();
  // Whether downloads read the reader's own ID (asked for, and the library can).
  bool ReadsIdentity() const;
  // The identity read of this download is over: the ID taken, or its
  // failure logged.
  void IdentityKnown();
  // "reader 300", "a reader of unknown identity", or empty when this
  // download did not read it.
  std::string ReaderName() const;
  std::string StopCause() const;
  void EnterDocked();
  void WaitForDevice();
  void SetState(State state, std::string problem = {});
  // Logs the problem once: again only after something else happened.
  void Report(WatchLog::Priority priority, const std::string& key, const std::string& text);
  void Log(WatchLog::Priority priority, const std::string& text) const;

  Settings settings_;
  OpenRecords openRecords_;
  DeviceAppearance& devices_;
  const WatchLog& log_;
  std::function<void()> changed_;
  const vbhost::ControlLibrary& library_;
  platform::EventLoop& loop_ = platform::EventLoop::Current();
  ExchangeRunner runner_;
  ExchangeRunner::Properties properties_;

  State state_ = State::Empty;
  std::string since_;
  std::string problem_;
  std::string reported_;  // the key of the problem last logged
  bool stopping_ = false;
  int stopSignal_ = 0;    // the signal the watch was stopped by
  bool docked_ = false;   // a reader has answered and has not been seen to leave
  platform::Micros lastDownloadAt_ = 0;
  bool freshDevice_ = false;
  int freshTries_ = 0;
  platform::EventLoop::TaskId pending_ = 0;
  platform::EventLoop::TaskId probeCut_ = 0;  // the end of a short probe, while it runs
  bool cutShort_ = false;                     // the exchange that ends was a probe cut short
  std::size_t downloads_ = 0;
  DownloadResult last_;
  FactsHook onCommitted_;
  FactsHook onAttention_;
  int failuresInARow_ = 0;
  std::string lastCause_;
  std::optional<std::int64_t> readerId_;
  std::optional<std::int64_t> clockDriftMinutes_;

  // ---- the exchange in progress ----
  Kind kind_ = Kind::Download;
  std::unique_ptr<store::RecordSink> records_;  // the download's, once the reader answered
  std::string writeFailure_;  // why its rows could not be stored; empty while they could
  bool identityAsked_ = false;  // its identity read is over
  std::string newReader_;       // a probe found a reader to download: why, for the log
  platform::EventLoop::TaskId stopTask_ = 0;
};

}  // namespace cli
