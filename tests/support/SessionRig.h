// A reader session in the control's own window, without the host: the one
// rig of the session tests, the benchmarks and the fuzzers.
//
//   sessionrig::SessionRig rig;      // the platform reset, the virtual clock
//   rig.settings.readerId = 300;     // as the program sets the properties
//   rig.Start(2);                    // vStart = 2, as the control procedure hands it on
//   rig.RunToEnd();                  // until ComEnd, bounded
//
// The rig places a window of the class "Orvik" whose messages all go to the
// control's window procedure: that procedure makes the window's record
// (settings, event values, session), starts and stops the session on vStart
// and steps it on every tick and line feed, exactly as in the control. The
// rig's class procedure only watches: it logs every step the window ran. The
// parent stands in for the host's control procedure: it records every
// notification with the values of the event, calls onNotify, then clears the
// values as the host's event delivery does. The reader on the other end of
// COM1 is the user's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ReaderSession.h"
#include "engine/SessionEvent.h"
#include "engine/SessionSettings.h"
#include "platform/base/WinTypes.h"
#include "platform/loop/EventLoop.h"

namespace sessionrig {

struct Notification {
  std::uint16_t code = 0;
  std::string date;
  std::string time;
  std::string record;
  std::int16_t type = 0;
  std::int16_t error = 0;
  platform::Micros at = 0;
  friend bool operator==(const Notification&, const Notification&) = default;
};

// One step of the session as the window ran it.
struct StepRecord {
  std::uint16_t before = 0;  // the state whose handler ran
  std::uint16_t after = 0;
  std::int16_t fromTimer = 0;
  std::string status;
  std::int16_t percent = 0;
  std::uint16_t retries = 0;  // 0 after a valid reply
  platform::Micros began = 0;  // when the step started
  platform::Micros at = 0;  // when it was over
};

class SessionRig {
 public:
  // Resets the platform: message boxes captured, the virtual clock at
  // 15 June 1995, 13:45:10; a parent and the control window on it.
  SessionRig();
  ~SessionRig();
  SessionRig(const SessionRig&) = delete;
  SessionRig& operator=(const SessionRig&) = delete;

  ReaderSession& Session();
  platform::EventLoop& Loop() { return platform::EventLoop::Current(); }
  platform::Micros Now() { return Loop().Now(); }

  // A property value, handed to the window as the control procedure does
  // (WM_USER+1 with the property's index).
  void SetProperty(WPARAM index, LPARAM value);
  // vStart = mode: the window takes it only while no exchange runs.
  void Start(std::int16_t mode);
  // vStart = 0: the window stops a running exchange.
  void Stop();
  // Runs the loop until ComEnd (0x403) of the exchange last started has
  // arrived (at once when it has) or `limit` of virtual time has passed;
  // true when it arrived.
  bool RunToEnd(platform::Micros limit = 600 * platform::kSecond);
  // Runs until the session's state is `state` (checked after every
  // dispatched item); true when it was reached.
  bool RunUntilState(std::uint16_t state, platform::Micros limit = 600 * platform::kSecond);

  // Destroys the windows, and with the control window its session (the port
  // closes); the rig's destructor does it too.
  void Close();

  // Notifications since the last Start, and whether one of them is ComEnd.
  bool Ended() const;
  // WM_COMMAND messages that came with another identifier or from another
  // window than the rig's: none, when the session notifies as it should.
  int StrayNotifications() const { return strays_; }

  // In this order: the parent is made first (with the platform reset), then
  // the control window on it, whose record the two references name.
  HWND parent = 0;
  HWND window = 0;
  // The control window's record: the settings its properties set and the
  // values of the next event (valid until Close).
  SessionSettings& settings;
  SessionEvent& event;
  std::vector<Notification> notifications;
  std::vector<StepRecord> steps;
  // The program's event handler, run inside the notification.
  std::function<void(const Notification&)> onNotify;
  // Ticks and port notifications do not reach the window while this is set
  // (a session driven by hand through Session().Step).
  bool manualSteps = false;

 protected:
  // Notifications before the last Start; the rest are the current exchange's.
  std::size_t startedAt_ = 0;

 private:
  // Resets the platform, registers the two classes, makes the parent.
  static HWND MakeParent();
  static HWND PlaceControl(HWND parent);
  static SessionSettings& SettingsOf(HWND control);
  static SessionEvent& EventOf(HWND control);
  static LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // Hands every message to the control's window procedure and logs the
  // step it ran, if it ran one.
  static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  static SessionRig* current_;
  int strays_ = 0;
};

}  // namespace sessionrig
