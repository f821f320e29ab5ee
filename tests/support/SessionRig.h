// A reader session as the control window runs it, without the control: the
// one rig of the session tests, the benchmarks and the fuzzers.
//
//   sessionrig::SessionRig rig;      // the platform reset, the virtual clock
//   rig.settings.readerId = 300;     // as the program sets the properties
//   rig.Start(2);                    // as the control window starts a Download
//   rig.RunToEnd();                  // until ComEnd, bounded
//
// The rig is the session's owner: it holds the settings and the event values.
// Its window steps the session on WM_TIMER and on a line-feed notification,
// as the control window does; its parent stands in for the control procedure:
// it records every notification with the values of the event, calls
// onNotify, then clears the values as the host's event delivery does. Every
// step is logged. The reader on the other end of COM1 is the user's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ReaderSession.h"
#include "engine/SessionOwner.h"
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

class SessionRig : public SessionOwner {
 public:
  // Resets the platform: message boxes captured, the virtual clock at
  // 15 June 1995, 13:45:10; a parent and its child window.
  SessionRig();
  ~SessionRig();
  SessionRig(const SessionRig&) = delete;
  SessionRig& operator=(const SessionRig&) = delete;

  const SessionSettings& Settings() const override { return settings; }
  SessionEvent& Event() override { return event; }
  void ExchangeEnded() override { settings.startMode = 0; }

  ReaderSession& Session() { return *session_; }
  platform::EventLoop& Loop() { return platform::EventLoop::Current(); }
  platform::Micros Now() { return Loop().Now(); }

  // As the control window starts an exchange: the start mode, then a step.
  void Start(std::int16_t mode);
  // As the control window stops one (vStart 0).
  void Stop();
  // Runs the loop until ComEnd (0x403) of the exchange last started has
  // arrived (at once when it has) or `limit` of virtual time has passed;
  // true when it arrived.
  bool RunToEnd(platform::Micros limit = 600 * platform::kSecond);
  // Runs until the session's state is `state` (checked after every
  // dispatched item); true when it was reached.
  bool RunUntilState(std::uint16_t state, platform::Micros limit = 600 * platform::kSecond);
  // A step as the window runs one, logged.
  void RunStep(std::int16_t fromTimer);

  // Destroys the windows and the session (the port closes); the rig's
  // destructor does it too.
  void Close();

  // Notifications since the last Start, and whether one of them is ComEnd.
  bool Ended() const;
  // WM_COMMAND messages that came with another identifier or from another
  // window than the rig's: none, when the session notifies as it should.
  int StrayNotifications() const { return strays_; }

  SessionSettings settings;
  SessionEvent event;
  HWND parent = 0;
  HWND window = 0;
  std::vector<Notification> notifications;
  std::vector<StepRecord> steps;
  // The program's event handler, run inside the notification.
  std::function<void(const Notification&)> onNotify;
  // Steps the window would run are skipped while this is set (a window
  // whose session is driven by hand).
  bool manualSteps = false;

 protected:
  // Notifications before the last Start; the rest are the current exchange's.
  std::size_t startedAt_ = 0;

 private:
  static LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  static SessionRig* current_;
  std::unique_ptr<ReaderSession> session_;
  int strays_ = 0;
};

}  // namespace sessionrig
