#include "control/ControlWindow.h"

#include <new>

#include "control/ControlInstance.h"
#include "control/OrvikControl.h"
#include "control/StatusDisplay.h"
#include "engine/ReaderSession.h"
#include "platform/comm/Comm.h"
#include "platform/base/FarPointer.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "serial/PortEvent.h"

namespace {

std::int16_t Flag(LPARAM value) { return LOWORD(static_cast<DWORD>(value)) != 0 ? 1 : 0; }

void InvalidateBar(HWND hwnd, const ControlInstance& control) {
  const RECT bar = control.status->Bar();
  InvalidateRect(hwnd, &bar, 0);
}

// Runs one call into the session and then invalidates the bar. A host event
// handler may destroy the window during the call: the record is then freed
// once the outermost call has returned, and nothing more is drawn.
template <typename Call>
void RunSession(HWND hwnd, ControlInstance& control, Call call) {
  ++control.stepDepth;
  call(*control.session);
  --control.stepDepth;
  if (control.destroyPending) {
    if (control.stepDepth == 0) delete &control;
    return;
  }
  InvalidateBar(hwnd, control);
}

LRESULT Create(HWND hwnd) {
  auto* control = new (std::nothrow) ControlInstance;
  if (control == nullptr) return 0;
  control->status = std::make_unique<StatusDisplay>(hwnd, 0);
  control->session = std::make_unique<ReaderSession>(*control);
  SetWindowLong(hwnd, 0, static_cast<LONG>(MakeFarPointer(control)));
  return 1;
}

void StartOrCancel(HWND hwnd, ControlInstance& control, std::int16_t v) {
  // A ComError is being delivered: its handler cannot start or stop.
  if (control.errorCode != 0) return;
  ReaderSession& session = *control.session;
  if (control.startMode == 0) {
    if (v <= 0) return;
    if (session.State() != SessionState::Idle) {
      // A cancelled exchange is still waiting for the reader's answer to its
      // restart: it ends now, so that the new exchange is not swallowed by
      // its end.
      RunSession(hwnd, control, [&](ReaderSession& s) { s.Finish(hwnd); });
      if (ControlInstanceOf(hwnd) != &control || control.startMode != 0) return;
    }
    control.startMode = v;
    RunSession(hwnd, control, [&](ReaderSession& s) { s.Step(hwnd, 0); });
    return;
  }
  if (v != 0) return;  // a running exchange is neither restarted nor switched
  control.startMode = 0;
  const std::int16_t p = session.Percent();
  if (p >= 1 && p <= 99) {
    RunSession(hwnd, control, [&](ReaderSession& s) { s.SendRestart(hwnd); });
  } else {
    RunSession(hwnd, control, [&](ReaderSession& s) { s.Finish(hwnd); });
  }
}

void SetProperty(HWND hwnd, ControlInstance& control, WPARAM index, LPARAM value) {
  const WORD low = LOWORD(static_cast<DWORD>(value));
  switch (index) {
    case ORVIK_PROP_BACKCOLOR:
      if (static_cast<COLORREF>(value) != control.backColor) {
        control.backColor = static_cast<COLORREF>(value);
        InvalidateRect(hwnd, nullptr, 1);
        control.repaintAll = 1;
      }
      break;
    case ORVIK_PROP_FORMATDATE: control.dateFormat = static_cast<std::int16_t>(low); break;
    case ORVIK_PROP_FORMATTIME: control.timeFormat = static_cast<std::int16_t>(low); break;
    case ORVIK_PROP_COMMPORT: control.portNumber = static_cast<std::uint16_t>(low + 1); break;
    case ORVIK_PROP_BORDERSTYLE:
      // Repaints even when the value is unchanged.
      control.borderStyle = low;
      InvalidateRect(hwnd, nullptr, 1);
      control.repaintAll = 1;
      break;
    case ORVIK_PROP_START: StartOrCancel(hwnd, control, static_cast<std::int16_t>(low)); break;
    case ORVIK_PROP_ID: control.readerId = value; break;
    case ORVIK_PROP_TIMEOUT: control.timeOutSeconds = low; break;
    case ORVIK_PROP_SHOWSTATUS: control.showStatus = Flag(value); break;
    case ORVIK_PROP_SHOWERRORS: control.showErrors = Flag(value); break;
    case ORVIK_PROP_LOADPROGRAM: control.loadProgram = Flag(value); break;
    case ORVIK_PROP_PROGFILENAME: {
      const char* name = FarPointerAs<const char>(static_cast<FARPTR>(value));
      control.programFileName.Assign(name != nullptr ? name : "");
      break;
    }
    default: break;
  }
}

void Paint(HWND hwnd, ControlInstance& control) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  const auto brush = static_cast<HBRUSH>(SendMessage(GetParent(hwnd), WM_CTLCOLOR, dc, MAKELPARAM(hwnd, CTLCOLOR_BTN)));
  HGDIOBJ oldBrush = 0;
  HGDIOBJ oldFont = 0;
  if (brush != 0) oldBrush = SelectObject(dc, brush);
  if (control.font != 0) oldFont = SelectObject(dc, control.font);

  StatusDisplay& status = *control.status;
  if (status.percent == 0) status.Show(hwnd);
  if (control.repaintAll != 0) {
    status.Overdrawn();
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH background = CreateSolidBrush(control.backColor);
    FillRect(dc, &client, background);
    DeleteObject(background);
    StatusDisplay::DrawBorder(dc, hwnd, control.borderStyle);
  }
  control.repaintAll = 0;
  // After most session steps neither the percentage nor the status text has
  // changed (the waits before each record, the block requests): a paint of
  // the bar alone would then draw the same pixels again, and is left out.
  // Any wider paint (a new window text or font, a change of size) draws in
  // full.
  const RECT& bar = status.Bar();
  const bool barOnly = ps.rcPaint.left >= bar.left && ps.rcPaint.top >= bar.top && ps.rcPaint.right <= bar.right &&
                       ps.rcPaint.bottom <= bar.bottom;
  if (!barOnly ||
      !status.ShowsAlready(hwnd, control.session->Percent(), control.session->StatusText(), control.backColor)) {
    status.Update(hwnd, control.session->Percent(), control.session->StatusText());
  }

  if (brush != 0) SelectObject(dc, oldBrush);
  if (control.font != 0) SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

}  // namespace

extern "C" LRESULT WNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) return Create(hwnd);
  ControlInstance* control = ControlInstanceOf(hwnd);
  switch (msg) {
    case WM_CREATE:
    case WM_DESTROY: return 0;
    case WM_NCDESTROY:
      if (control != nullptr) {
        ReleaseFarPointer(static_cast<FARPTR>(GetWindowLong(hwnd, 0)));
        SetWindowLong(hwnd, 0, 0);
        // Inside a session step the record goes once the step has returned.
        if (control->stepDepth > 0) {
          control->destroyPending = true;
        } else {
          delete control;
        }
      }
      return 0;
    default: break;
  }
  if (control == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);

  switch (msg) {
    case WM_ERASEBKGND:
    case WM_MOVE:
    case WM_SIZE:
      // Erased with the class background, or shown at another place: the
      // status display is drawn in full at the next paint.
      control->status->Overdrawn();
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_SETTEXT: {
      // The window text is never drawn, but the status display is.
      const LRESULT result = DefWindowProc(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, 0);
      return result;
    }
    case WM_PAINT: Paint(hwnd, *control); return 0;
    case WM_SETFONT:
      if (wParam != control->font) {
        control->font = wParam;
        if (LOWORD(static_cast<DWORD>(lParam)) != 0) {
          InvalidateRect(hwnd, nullptr, 0);
          UpdateWindow(hwnd);
        }
      }
      return 0;
    case WM_GETFONT: return control->font != 0 ? control->font : GetStockObject(SYSTEM_FONT);
    case WM_COMMNOTIFY: {
      // A line feed moves the session; a line error only when it showed the
      // device gone. wParam (the device) is not examined.
      if (LOWORD(static_cast<DWORD>(lParam)) != CN_EVENT) return 0;
      const PortEvent event = control->session->PollPort();
      if (event == PortEvent::EventChar) {
        RunSession(hwnd, *control, [&](ReaderSession& s) { s.Step(hwnd, 0); });
      } else if (event == PortEvent::LineError) {
        RunSession(hwnd, *control, [&](ReaderSession& s) { s.EndIfDeviceGone(hwnd); });
      }
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_TIMER:
      RunSession(hwnd, *control, [&](ReaderSession& s) { s.Step(hwnd, wParam == ReaderSession::kTimerId ? 1 : 0); });
      return 0;
    case WM_ORVIK_PROPERTY: SetProperty(hwnd, *control, wParam, lParam); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

ControlInstance* OrvikControlOf(HWND window) {
  if (window == 0 || !IsWindow(window) || GetClassWord(window, GCW_STYLE) != kOrvikClassStyle) return nullptr;
  return ControlInstanceOf(window);
}
