/*
 * Builds a simulated line and two windows for each test, then turns the control's WM_COMMAND
 * notifications into a list of events that the tests wait on. The constructor resets the platform,
 * sets its modes and attaches the line before it creates any window. FormProc appends to the list
 * while the loop runs, and the RunUntil predicates read the list or the session state.
 */
#include "tests/control/ControlWindowFixture.h"

#include "platform/comm/DeviceTable.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/gdi/Painting.h"
#include "platform/user/User.h"
#include "sim/RecordStore.h"

namespace windowtest {

// A window procedure has no this pointer, so FormProc finds the fixture here; while it is null,
// messages get default processing.
WindowFixture* WindowFixture::current_ = nullptr;

namespace {
constexpr const char* kFormClass = "WindowTestForm";
constexpr HMENU kControlId = 3;
}  // namespace

void RegisterOrvikClass() {
  WNDCLASS wc;
  wc.style = kOrvikClassStyle;
  wc.lpfnWndProc = &WNDPROC;
  wc.cbWndExtra = kOrvikWindowExtra;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "Orvik";
  ASSERT_NE(RegisterClass(&wc), 0);
}

WindowFixture::WindowFixture() : reader(sim::ReaderSettings{300, {1996, 1, 5, 14, 30, 0}, false}) {
  platform::ResetPlatform();
  platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
  platform::SetSystemFontMetrics(16, 7);
  Loop().UseVirtualClock(platform::LocalTime{1995, 6, 15, 13, 45, 10, 0});
  current_ = this;
  attachment = std::make_unique<sim::VirtualLineAttachment>(reader);
  platform::AttachVirtualLine(1, attachment->Line());

  WNDCLASS formClass;
  formClass.lpfnWndProc = &WindowFixture::FormProc;
  formClass.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
  formClass.lpszClassName = kFormClass;
  RegisterClass(&formClass);
  RegisterOrvikClass();
  form = CreateWindow(kFormClass, "form", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 240, 100, 0, 0, 0, nullptr);
  control = CreateWindow("Orvik", "", WS_CHILD | WS_VISIBLE, 20, 20, 200, 60, form, kControlId, 0, nullptr);
}

WindowFixture::~WindowFixture() {
  // Destroying the form takes its child control along while the line is still attached; the line
  // is detached before its owner is freed.
  if (IsWindow(form)) DestroyWindow(form);
  platform::AttachVirtualLine(1, nullptr);
  attachment.reset();
  platform::ResetPlatform();
  current_ = nullptr;
}

bool WindowFixture::RunToEnd(platform::Micros limit) {
  // Only events recorded after this call count: with three already stored, the search starts at
  // index 3.
  const std::size_t seen = events.size();
  return Loop().RunUntil(
      [&] {
        for (std::size_t i = seen; i < events.size(); ++i) {
          if (events[i].code == kNotifyEnd) return true;
        }
        return false;
      },
      limit);
}

bool WindowFixture::RunUntilState(std::uint16_t state, platform::Micros limit) {
  // Session() dereferences the window's instance, so the window must be checked first.
  return Loop().RunUntil([&] { return IsWindow(control) && Session().State() == state; }, limit);
}

std::vector<std::uint16_t> WindowFixture::Codes() const {
  std::vector<std::uint16_t> out;
  for (const Event& e : events) out.push_back(e.code);
  return out;
}

LRESULT WindowFixture::FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowFixture* self = current_;
  if (msg != WM_COMMAND || self == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  // The low word is the sending window, the high word the code: 0x04030008 means window 8, code
  // 0x403.
  const HWND from = LOWORD(static_cast<DWORD>(lParam));
  ControlInstance* c = ControlInstanceOf(from);
  if (c == nullptr) return 0;
  Event e;
  e.code = HIWORD(static_cast<DWORD>(lParam));
  e.record = c->recordText.Text();
  e.type = c->recordType;
  e.error = c->errorCode;
  self->events.push_back(e);
  if (self->onEvent) self->onEvent(e);
  // The handler may have destroyed the control, so the instance is looked up again before its
  // fields are cleared.
  c = ControlInstanceOf(from);
  if (c == nullptr) return 0;
  if (e.code == kNotifyInput) {
    c->recordText.Clear();
    c->timeText.Clear();
    c->dateText.Clear();
    c->recordType = 0;
  } else if (e.code == kNotifyError) {
    c->errorCode = 0;
  }
  return 0;
}

}  // namespace windowtest
