#include "tests/engine/SessionFixture.h"

#include <algorithm>

#include "platform/comm/Comm.h"
#include "platform/comm/DeviceTable.h"
#include "platform/base/FarPointer.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"
#include "serial/PortEvent.h"
#include "sim/Fault.h"
#include "sim/RecordStore.h"

namespace sessiontest {

SessionFixture* SessionFixture::current_ = nullptr;

namespace {
constexpr const char* kParentClass = "SessionTestParent";
constexpr const char* kWindowClass = "SessionTestWindow";
constexpr HMENU kWindowId = 7;
}  // namespace

sim::ClockTime ReaderClock() { return sim::ClockTime{1996, 1, 5, 14, 30, 0}; }

platform::Micros LineTime(std::int64_t n) { return (n * 11 * platform::kSecond + 600) / 1200; }

SessionFixture::SessionFixture() : reader(sim::ReaderSettings{300, ReaderClock(), false}) {
  platform::ResetPlatform();
  platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
  Loop().UseVirtualClock(platform::LocalTime{1995, 6, 15, 13, 45, 10, 0});
  current_ = this;

  attachment = std::make_unique<sim::VirtualLineAttachment>(reader);
  platform::AttachVirtualLine(1, attachment->Line());

  WNDCLASS parentClass;
  parentClass.lpfnWndProc = &SessionFixture::ParentProc;
  parentClass.lpszClassName = kParentClass;
  RegisterClass(&parentClass);
  WNDCLASS windowClass;
  windowClass.lpfnWndProc = &SessionFixture::WindowProc;
  windowClass.cbWndExtra = 4;
  windowClass.lpszClassName = kWindowClass;
  RegisterClass(&windowClass);

  parent = CreateWindow(kParentClass, "parent", WS_OVERLAPPED, 0, 0, 300, 200, 0, 0, 0, nullptr);
  window = CreateWindow(kWindowClass, "", WS_CHILD, 10, 10, 200, 60, parent, kWindowId, 0, nullptr);
}

SessionFixture::~SessionFixture() {
  if (IsWindow(window)) DestroyWindow(window);
  if (IsWindow(parent)) DestroyWindow(parent);
  platform::AttachVirtualLine(1, nullptr);
  attachment.reset();
  platform::ResetPlatform();
  current_ = nullptr;
}

ControlInstance& SessionFixture::Control() { return *ControlInstanceOf(window); }
ReaderSession& SessionFixture::Session() { return *Control().session; }

void SessionFixture::Start(std::int16_t mode) {
  startedAt_ = notifications.size();
  Control().startMode = mode;
  RunStep(0);
}

void SessionFixture::Stop() {
  Control().startMode = 0;
  const std::int16_t p = Session().Percent();
  if (p >= 1 && p <= 99) {
    Session().SendRestart(window);
  } else {
    Session().Finish(window);
  }
}

bool SessionFixture::RunToEnd(platform::Micros limit) {
  auto ended = [&] {
    for (std::size_t i = std::min(startedAt_, notifications.size()); i < notifications.size(); ++i) {
      if (notifications[i].code == kNotifyEnd) return true;
    }
    return false;
  };
  return Loop().RunUntil(ended, limit);
}

bool SessionFixture::RunUntilState(std::uint16_t state, platform::Micros limit) {
  return Loop().RunUntil([&] { return Session().state == state; }, limit);
}

std::vector<std::string> SessionFixture::Commands() const { return reader.Log().Commands(); }

std::vector<std::string> SessionFixture::CommandsOf(sim::CommandKind kind) const {
  std::vector<std::string> out;
  for (const std::string& c : Commands()) {
    if (sim::ClassifyCommand(c) == kind) out.push_back(c);
  }
  return out;
}

std::vector<std::uint16_t> SessionFixture::Codes() const {
  std::vector<std::uint16_t> out;
  for (const Notification& n : notifications) out.push_back(n.code);
  return out;
}

std::vector<std::int16_t> SessionFixture::PercentSteps() const {
  std::vector<std::int16_t> out;
  for (const StepRecord& s : steps) {
    if (out.empty() || out.back() != s.percent) out.push_back(s.percent);
  }
  return out;
}

std::vector<Notification> SessionFixture::Records() const {
  std::vector<Notification> out;
  for (const Notification& n : notifications) {
    if (n.code == kNotifyInput && n.type == 1) out.push_back(n);
  }
  return out;
}

void SessionFixture::LoadStore(const sim::RecordStore& store, int startPage) {
  const std::string why = store.WriteTo(reader.Model(), startPage);
  ASSERT_EQ(why, "");
}

void SessionFixture::ResetReader() {
  reader.Model() = sim::ReaderModel();
  reader.Model().SetReaderId(300);
  reader.Model().SetClock(ReaderClock());
  reader.Faults() = sim::FaultPlan();
  reader.Log() = sim::Transcript();
  notifications.clear();
  steps.clear();
  startedAt_ = 0;
}

void SessionFixture::AddFault(const std::string& spec) {
  std::string error;
  const std::optional<sim::Fault> fault = sim::Fault::Parse(spec, error);
  ASSERT_TRUE(fault.has_value()) << spec << ": " << error;
  reader.Faults().Add(*fault);
}

std::string SessionFixture::WriteProgramFile(const std::string& contents) {
  tempDirs_.push_back(std::make_unique<TempDir>());
  if (!tempDirs_.back()->Ok()) {
    ADD_FAILURE() << "no temporary directory";
    return "";
  }
  return tempDirs_.back()->Write("PROGRAM.TXT", contents);
}

void SessionFixture::RunStep(std::int16_t fromTimer) {
  StepRecord record;
  record.before = Session().state;
  record.fromTimer = fromTimer;
  Session().Step(window, fromTimer);
  // The window may be gone when a handler destroyed it.
  if (ControlInstanceOf(window) == nullptr) return;
  record.after = Session().state;
  record.status = Session().StatusText().Text();
  record.percent = Session().Percent();
  record.retries = Session().retries;
  record.at = Now();
  steps.push_back(record);
}

LRESULT SessionFixture::ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SessionFixture* self = current_;
  if (msg != WM_COMMAND || self == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  EXPECT_EQ(wParam, kWindowId);
  const HWND from = LOWORD(static_cast<DWORD>(lParam));
  EXPECT_EQ(from, self->window);
  ControlInstance* control = ControlInstanceOf(from);
  if (control == nullptr) return 0;
  Notification n;
  n.code = HIWORD(static_cast<DWORD>(lParam));
  n.date = control->dateText.Text();
  n.time = control->timeText.Text();
  n.record = control->recordText.Text();
  n.type = control->recordType;
  n.error = control->errorCode;
  n.at = self->Now();
  self->notifications.push_back(n);
  if (self->onNotify) self->onNotify(n);
  // What the host's event delivery does after the event.
  control = ControlInstanceOf(from);
  if (control == nullptr) return 0;
  if (n.code == kNotifyInput) {
    control->recordText.Clear();
    control->timeText.Clear();
    control->dateText.Clear();
    control->recordType = 0;
  } else if (n.code == kNotifyError) {
    control->errorCode = 0;
  }
  return 0;
}

LRESULT SessionFixture::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SessionFixture* self = current_;
  switch (msg) {
    case WM_NCCREATE: {
      auto* control = new ControlInstance;
      control->session = std::make_unique<ReaderSession>();
      SetWindowLong(hwnd, 0, static_cast<LONG>(MakeFarPointer(control)));
      return 1;
    }
    case WM_NCDESTROY: {
      ControlInstance* control = ControlInstanceOf(hwnd);
      ReleaseFarPointer(static_cast<FARPTR>(GetWindowLong(hwnd, 0)));
      SetWindowLong(hwnd, 0, 0);
      delete control;
      return 0;
    }
    case WM_TIMER:
      if (self != nullptr && !self->manualSteps) self->RunStep(static_cast<std::int16_t>(wParam));
      return 0;
    case WM_COMMNOTIFY: {
      // As the control's window: a line feed steps the session, a line error
      // ends it when the device has gone.
      if (self == nullptr || self->manualSteps || LOWORD(static_cast<DWORD>(lParam)) != CN_EVENT) return 0;
      const PortEvent event = self->Session().port->PollEvents();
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

}  // namespace sessiontest
