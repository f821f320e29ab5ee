#include "tests/support/SessionRig.h"

#include <algorithm>

#include "platform/comm/Comm.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"
#include "serial/PortEvent.h"

namespace sessionrig {

SessionRig* SessionRig::current_ = nullptr;

namespace {
constexpr const char* kParentClass = "SessionRigParent";
constexpr const char* kWindowClass = "SessionRigWindow";
constexpr HMENU kWindowId = 7;
}  // namespace

SessionRig::SessionRig() {
  platform::ResetPlatform();
  platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
  Loop().UseVirtualClock(platform::LocalTime{1995, 6, 15, 13, 45, 10, 0});
  current_ = this;

  WNDCLASS parentClass;
  parentClass.lpfnWndProc = &SessionRig::ParentProc;
  parentClass.lpszClassName = kParentClass;
  RegisterClass(&parentClass);
  WNDCLASS windowClass;
  windowClass.lpfnWndProc = &SessionRig::WindowProc;
  windowClass.lpszClassName = kWindowClass;
  RegisterClass(&windowClass);

  session_ = std::make_unique<ReaderSession>(*this);
  parent = CreateWindow(kParentClass, "parent", WS_OVERLAPPED, 0, 0, 300, 200, 0, 0, 0, nullptr);
  window = CreateWindow(kWindowClass, "", WS_CHILD, 10, 10, 200, 60, parent, kWindowId, 0, nullptr);
}

SessionRig::~SessionRig() {
  Close();
  platform::ResetPlatform();
  current_ = nullptr;
}

void SessionRig::Close() {
  if (IsWindow(window)) DestroyWindow(window);
  if (IsWindow(parent)) DestroyWindow(parent);
  session_.reset();
}

void SessionRig::Start(std::int16_t mode) {
  startedAt_ = notifications.size();
  settings.startMode = mode;
  RunStep(0);
}

void SessionRig::Stop() {
  settings.startMode = 0;
  const std::int16_t p = Session().Percent();
  if (p >= 1 && p <= 99) {
    Session().SendRestart(window);
  } else {
    Session().Finish(window);
  }
}

bool SessionRig::Ended() const {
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

void SessionRig::RunStep(std::int16_t fromTimer) {
  StepRecord record;
  record.before = Session().State();
  record.fromTimer = fromTimer;
  record.began = Now();
  Session().Step(window, fromTimer);
  // The window may be gone when a handler destroyed it.
  if (!IsWindow(window)) return;
  record.after = Session().State();
  record.status = Session().StatusText().Text();
  record.percent = Session().Percent();
  record.retries = Session().Retries();
  record.at = Now();
  steps.push_back(record);
}

LRESULT SessionRig::ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SessionRig* self = current_;
  if (msg != WM_COMMAND || self == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  const HWND from = LOWORD(static_cast<DWORD>(lParam));
  if (wParam != kWindowId || from != self->window) ++self->strays_;
  Notification n;
  n.code = HIWORD(static_cast<DWORD>(lParam));
  n.date = self->event.dateText.Text();
  n.time = self->event.timeText.Text();
  n.record = self->event.recordText.Text();
  n.type = self->event.recordType;
  n.error = self->event.errorCode;
  n.at = self->Now();
  self->notifications.push_back(n);
  if (self->onNotify) self->onNotify(n);
  // What the host's event delivery does after the event.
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
  const bool stepping = self != nullptr && self->session_ != nullptr && !self->manualSteps;
  switch (msg) {
    case WM_TIMER:
      if (stepping) self->RunStep(static_cast<std::int16_t>(wParam));
      return 0;
    case WM_COMMNOTIFY: {
      // As the control's window: a line feed steps the session, a line error
      // ends it when the device has gone.
      if (!stepping || LOWORD(static_cast<DWORD>(lParam)) != CN_EVENT) return 0;
      const PortEvent event = self->Session().PollPort();
      if (event == PortEvent::EventChar) {
        self->RunStep(0);
      } else if (event == PortEvent::LineError) {
        self->Session().EndIfDeviceGone(hwnd);
      }
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace sessionrig
