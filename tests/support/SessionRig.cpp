/*
 * Drives a reader session through the control's real window procedure on a virtual clock and
 * records what happens. Construction resets the platform, makes the parent and the control window,
 * then binds references to that window's record. The static current_ leads the two window
 * procedures back to the rig: WindowProc logs the steps, ParentProc the notifications. Start and
 * Stop send a property message, and the Run methods turn the event loop until the recorded
 * notifications or the session's state show the wanted result.
 */
#include "tests/support/SessionRig.h"

#include <algorithm>

#include "control/ControlInstance.h"
#include "control/ControlWindow.h"
#include "control/OrvikControl.h"
#include "platform/comm/Comm.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"

namespace sessionrig {

// Holds one rig at a time: making a second one resets the platform under the first.
SessionRig* SessionRig::current_ = nullptr;

namespace {
constexpr const char* kParentClass = "SessionRigParent";
constexpr const char* kControlClass = "Orvik";
constexpr HMENU kWindowId = 7;
}  // namespace

SessionRig::SessionRig()
    : parent(MakeParent()),
      window(PlaceControl(parent)),
      settings(SettingsOf(window)),
      event(EventOf(window)) {
  // From here on the rig watches the window and takes its notifications;
  // while it was being made, the window's messages went to the control
  // alone.
  current_ = this;
}

SessionRig::~SessionRig() {
  // Closes while current_ is still set, so notifications sent during the destruction are still
  // recorded.
  Close();
  platform::ResetPlatform();
  current_ = nullptr;
}

HWND SessionRig::MakeParent() {
  // Stays null until the constructor's body: the procedures can run while the windows are made,
  // when notifications and steps are not yet constructed.
  current_ = nullptr;
  platform::ResetPlatform();
  platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
  platform::EventLoop::Current().UseVirtualClock(platform::LocalTime{1995, 6, 15, 13, 45, 10, 0});

  WNDCLASS parentClass;
  parentClass.lpfnWndProc = &SessionRig::ParentProc;
  parentClass.lpszClassName = kParentClass;
  RegisterClass(&parentClass);
  // The control's class as the library registers it, with the rig's watch
  // in front of its window procedure.
  WNDCLASS controlClass;
  controlClass.style = kOrvikClassStyle;
  controlClass.lpfnWndProc = &SessionRig::WindowProc;
  controlClass.cbWndExtra = kOrvikWindowExtra;
  // By Win32 convention a colour index plus one stands for a system brush, which keeps 0 free for
  // no brush.
  controlClass.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  controlClass.lpszClassName = kControlClass;
  RegisterClass(&controlClass);
  return CreateWindow(kParentClass, "parent", WS_OVERLAPPED, 0, 0, 300, 200, 0, 0, 0, nullptr);
}

HWND SessionRig::PlaceControl(HWND parent) {
  // Not shown: nothing is painted, the session steps as on a form.
  return CreateWindow(kControlClass, "", WS_CHILD, 10, 10, 200, 60, parent, kWindowId, 0, nullptr);
}

SessionSettings& SessionRig::SettingsOf(HWND control) { return *ControlInstanceOf(control); }
SessionEvent& SessionRig::EventOf(HWND control) { return *ControlInstanceOf(control); }

// Usable only while the control window exists, so not after Close.
ReaderSession& SessionRig::Session() { return *ControlInstanceOf(window)->session; }

void SessionRig::Close() {
  // The checks let Close run twice, or after a handler has already destroyed the window.
  if (IsWindow(window)) DestroyWindow(window);
  if (IsWindow(parent)) DestroyWindow(parent);
}

void SessionRig::SetProperty(WPARAM index, LPARAM value) { SendMessage(window, WM_ORVIK_PROPERTY, index, value); }

void SessionRig::Start(std::int16_t mode) {
  // Taken before the property is sent, because SendMessage returns only after the window has
  // handled it and a notification may arrive meanwhile.
  startedAt_ = notifications.size();
  SetProperty(ORVIK_PROP_START, mode);
}

void SessionRig::Stop() { SetProperty(ORVIK_PROP_START, 0); }

bool SessionRig::Ended() const {
  // With startedAt_ at 5 and 7 notifications, entries 5 and 6 are examined. Clear the list before
  // Start, not after: up to 5 entries would then be passed over.
  for (std::size_t i = std::min(startedAt_, notifications.size()); i < notifications.size(); ++i) {
    if (notifications[i].code == kNotifyEnd) return true;
  }
  return false;
}

bool SessionRig::RunToEnd(platform::Micros limit) {
  return Loop().RunUntil([&] { return Ended(); }, limit);
}

bool SessionRig::RunUntilState(std::uint16_t state, platform::Micros limit) {
  return Loop().RunUntil([&] { return Session().State() == state; }, limit);
}

LRESULT SessionRig::ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SessionRig* self = current_;
  if (msg != WM_COMMAND || self == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  // The low word of lParam is the sending window, the high word the code: 0x04030012 is code 0x403
  // from window 0x12.
  const HWND from = LOWORD(static_cast<DWORD>(lParam));
  // A stray is counted but still recorded and handed on below.
  if (wParam != kWindowId || from != self->window) ++self->strays_;
  Notification n;
  n.code = HIWORD(static_cast<DWORD>(lParam));
  n.date = self->event.dateText.Text();
  n.time = self->event.timeText.Text();
  n.record = self->event.recordText.Text();
  n.type = self->event.recordType;
  n.error = self->event.errorCode;
  n.at = self->Now();
  // Recorded before the handler runs, so Ended() already holds inside it. The handler gets the
  // local copy, which stays valid if the list grows meanwhile.
  self->notifications.push_back(n);
  if (self->onNotify) self->onNotify(n);
  // What the host's event delivery does after the event, unless the
  // handler has closed the control.
  if (!IsWindow(self->window)) return 0;
  if (n.code == kNotifyInput) {
    self->event.recordText.Clear();
    self->event.timeText.Clear();
    self->event.dateText.Clear();
    self->event.recordType = 0;
  } else if (n.code == kNotifyError) {
    self->event.errorCode = 0;
  }
  return 0;
}

LRESULT SessionRig::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SessionRig* self = current_;
  if (self == nullptr) return WNDPROC(hwnd, msg, wParam, lParam);
  // Only ticks and port notifications are swallowed; property messages still reach the control.
  if (self->manualSteps && (msg == WM_TIMER || msg == WM_COMMNOTIFY)) return 0;
  const ControlInstance* control = ControlInstanceOf(hwnd);
  if (control == nullptr || control->session == nullptr) return WNDPROC(hwnd, msg, wParam, lParam);

  // This reference lives no longer than the window's record, so after the call the window and the
  // record are checked before the session is read again.
  const ReaderSession& session = *control->session;
  StepRecord record;
  record.before = session.State();
  record.fromTimer = msg == WM_TIMER ? static_cast<std::int16_t>(wParam) : 0;
  record.began = self->Now();
  // A changed count is what tells that the message ran a step; other messages are not logged.
  const std::uint32_t stepsBefore = session.StepsRun();
  const LRESULT result = WNDPROC(hwnd, msg, wParam, lParam);
  // The window may be gone when a handler destroyed it.
  if (!IsWindow(hwnd) || ControlInstanceOf(hwnd) != control || session.StepsRun() == stepsBefore) return result;
  record.after = session.State();
  record.status = session.StatusText().Text();
  record.percent = session.Percent();
  record.retries = session.Retries();
  record.at = self->Now();
  // Logged after the procedure returns, so a handler called during a step does not find that step
  // here yet.
  self->steps.push_back(record);
  return result;
}

}  // namespace sessionrig
