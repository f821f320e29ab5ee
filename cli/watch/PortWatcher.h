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
// downloads it. Whether the unlock was answered is read off the control's
// window, as a user would: its bar leaves 0 % with the first valid reply.
//
// A reader that stays in its cradle after its download is probed the same
// way, but the probe is stopped (vStart 0) as soon as the unlock is
// answered, so the control only restarts the reader ("G"): a docked reader
// is never downloaded or reset twice. Once a probe goes unanswered the
// reader has been taken out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cli/ports/DeviceAppearance.h"
#include "cli/store/DownloadSink.h"
#include "cli/watch/WatchLog.h"
#include "platform/base/Result.h"
#include "platform/loop/EventLoop.h"

namespace vbhost {
class Control;
struct EventArgs;
}  // namespace vbhost

namespace cli {

class PortWatcher {
 public:
  struct Settings {
    int port = 1;                  // COM1-COM4
    std::string device;            // the device path as the user gave it: the port's name
    std::int64_t id = 0;           // vID
    bool initAfter = false;        // an Initialize after every clean download
    std::string programFile;       // loaded by that Initialize; empty: the map is reset
    platform::Micros every = 0;    // download a docked reader again after this long; 0: never
  };

  enum class State { WaitingForDevice, Unavailable, Busy, Empty, Downloading, Initializing, Docked, Stopped };

  // What the last download ended with.
  struct DownloadResult {
    bool any = false;
    std::string at;             // local time, ISO 8601
    std::string outcome;        // "stored", "failed" or "stopped"
    std::size_t records = 0;    // records stored by it
    std::size_t alreadyHeld = 0;
    std::int64_t download = 0;  // its row in the database; 0 without one
    std::int16_t errorCode = 0;
  };

  // How long the watcher rests between probes. Documented in the README.
  static constexpr platform::Micros kEmptyPause = 1 * platform::kSecond;     // after an unanswered probe
  static constexpr platform::Micros kDockedPause = 3 * platform::kSecond;    // between probes of a docked reader
  static constexpr platform::Micros kAfterFault = 5 * platform::kSecond;     // after a failed download
  static constexpr platform::Micros kRetryLater = 10 * platform::kSecond;    // a busy or unusable device
  static constexpr platform::Micros kFreshDevice = 1 * platform::kSecond;    // one that just appeared

  PortWatcher(vbhost::Control& control, Settings settings, DownloadSink& sink, DeviceAppearance& devices,
              const WatchLog& log, std::function<void()> changed);
  ~PortWatcher();
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

  // Sets the properties that never change and hooks the events. Fails,
  // saying why, when the control refuses one.
  Result<void> Configure();
  void Start();
  // Ends safely: a running exchange is stopped as vStart 0 stops it (the
  // reader is restarted, never reset), and nothing new starts.
  void Stop();
  bool Stopped() const { return state_ == State::Stopped; }
  bool Running() const { return running_; }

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

 private:
  enum class Kind { Download, Presence, Initialize };

  void Begin(Kind kind);
  void Later(platform::Micros delay, Kind kind);
  void CancelLater();
  void RequestStop();
  void OnAnswered();
  void OnInput(vbhost::EventArgs& args);
  void Ended();
  void EndedDownload(bool completed);
  void EndedUnanswered();
  void EnterDocked();
  void WaitForDevice();
  void SetState(State state, std::string problem = {});
  // Logs the problem once: again only after something else happened.
  void Report(WatchLog::Priority priority, const std::string& key, const std::string& text);
  void Log(WatchLog::Priority priority, const std::string& text) const;

  vbhost::Control& control_;
  Settings settings_;
  DownloadSink& sink_;
  DeviceAppearance& devices_;
  const WatchLog& log_;
  std::function<void()> changed_;
  platform::EventLoop& loop_ = platform::EventLoop::Current();

  State state_ = State::Empty;
  std::string since_;
  std::string problem_;
  std::string reported_;  // the key of the problem last logged
  bool stopping_ = false;
  bool docked_ = false;   // a reader has answered and has not been seen to leave
  platform::Micros lastDownloadAt_ = 0;
  bool freshDevice_ = false;
  int freshTries_ = 0;
  platform::EventLoop::TaskId pending_ = 0;
  std::size_t downloads_ = 0;
  DownloadResult last_;

  // ---- the exchange in progress ----
  Kind kind_ = Kind::Download;
  bool running_ = false;
  bool endPending_ = false;  // ComEnd came, Ended has not run yet
  bool answered_ = false;
  bool failed_ = false;
  bool stopRequested_ = false;
  bool begun_ = false;      // the sink has a download open
  bool writeFailed_ = false;
  std::int16_t errorCode_ = 0;
  int maxPercent_ = 0;
  std::size_t records_ = 0;
  bool clockSeen_ = false;
};

}  // namespace cli
