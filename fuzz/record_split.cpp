// The record splitter: record memory of any content, handed to a reader
// session block by block as its block reads hand it over, split and reported
// by the session's own states (split records, report a record) on a window
// whose parent takes the notifications as the host would. The records
// reported must be exactly those a plain reading of the layout gives: a
// byte with bit 7 set after a record's two time-count bytes starts the next
// record; the data is the bytes after the time count, zero bytes left out.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/ControlInstance.h"
#include "engine/ReaderSession.h"
#include "platform/loop/EventLoop.h"
#include "platform/base/FarPointer.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"

namespace {

constexpr std::size_t kBlockSize = 32;
constexpr std::size_t kLargestStore = 13056;

std::vector<std::string>* reported = nullptr;
// The window's record lives as long as the process; held here as well as in
// the window so that the leak check sees it is not lost.
ControlInstance* theControl = nullptr;

LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_COMMAND) return DefWindowProc(hwnd, msg, wParam, lParam);
  const HWND from = LOWORD(static_cast<DWORD>(lParam));
  ControlInstance* control = ControlInstanceOf(from);
  if (control == nullptr || HIWORD(static_cast<DWORD>(lParam)) != kNotifyInput) return 0;
  if (control->recordType != 1) __builtin_trap();
  reported->push_back(control->recordText.Text());
  // What the host's event delivery does after the event.
  control->recordText.Clear();
  control->timeText.Clear();
  control->dateText.Clear();
  control->recordType = 0;
  return 0;
}

LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* control = new ControlInstance;
      control->session = std::make_unique<ReaderSession>();
      theControl = control;
      SetWindowLong(hwnd, 0, static_cast<LONG>(MakeFarPointer(control)));
      return 1;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

HWND MakeWindow() {
  platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
  platform::EventLoop::Current().UseVirtualClock(platform::LocalTime{1995, 6, 15, 13, 45, 10, 0});
  WNDCLASS parentClass;
  parentClass.lpfnWndProc = &ParentProc;
  parentClass.lpszClassName = "FuzzParent";
  RegisterClass(&parentClass);
  WNDCLASS windowClass;
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.cbWndExtra = 4;
  windowClass.lpszClassName = "FuzzSession";
  RegisterClass(&windowClass);
  const HWND parent = CreateWindow("FuzzParent", "", WS_OVERLAPPED, 0, 0, 300, 200, 0, 0, 0, nullptr);
  return CreateWindow("FuzzSession", "", WS_CHILD, 0, 0, 200, 60, parent, 7, 0, nullptr);
}

std::vector<std::string> ExpectedRecords(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> records;
  std::vector<std::uint8_t> current;
  for (std::size_t i = 0; i < size; ++i) {
    if (current.size() >= 2 && data[i] >= 0x80) {
      records.push_back(current);
      current.clear();
    }
    current.push_back(data[i]);
  }
  if (!current.empty()) records.push_back(current);
  std::vector<std::string> out;
  for (const auto& r : records) {
    std::string text;
    for (std::size_t i = 2; i < r.size(); ++i) {
      if (r[i] != 0) text += static_cast<char>(r[i]);
    }
    out.push_back(text);
  }
  return out;
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const HWND window = MakeWindow();
  if (size > kLargestStore) return -1;
  ReaderSession& session = *ControlInstanceOf(window)->session;
  std::vector<std::string> records;
  reported = &records;

  session.recordBuffer.Clear();
  session.currentRecord.Clear();
  session.dataTotal = static_cast<std::int16_t>(size);
  session.dataRemaining = static_cast<std::int16_t>(size);
  std::size_t fed = 0;
  bool started = false;
  // Each state-11 step splits at most one record and each state-12 step
  // reports at most one: a bound no correct run comes near.
  std::size_t stepsLeft = 4 * size + 16;
  for (;;) {
    if (session.state == SessionState::SendChecksumRequest) break;
    if (session.state == SessionState::SendBlockRequest || !started) {
      if (!started || session.dataRemaining > 0) {
        started = true;
        // What a block read's valid reply leaves behind.
        const std::size_t n = std::min(kBlockSize, size - fed);
        session.recordBuffer.Append(Hex(data + fed, n).c_str());
        fed += n;
        session.dataRemaining = static_cast<std::int16_t>(size - fed);
        session.state = SessionState::SplitRecords;
      }
    }
    if (session.state != SessionState::SplitRecords && session.state != SessionState::EmitRecord) __builtin_trap();
    if (stepsLeft-- == 0) __builtin_trap();  // the splitter does not come to an end
    session.Step(window, 1);
  }
  session.state = SessionState::Idle;
  if (fed != size || !session.recordBuffer.IsEmpty() || !session.currentRecord.IsEmpty()) __builtin_trap();
  if (records != ExpectedRecords(data, size)) __builtin_trap();
  return 0;
}
