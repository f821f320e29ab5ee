#include "control/ControlProcedure.h"

#include "control/AboutBox.h"
#include "control/ControlInstance.h"
#include "control/ControlWindow.h"
#include "control/HelpFile.h"
#include "control/ModelTables.h"
#include "control/OrvikControl.h"
#include "engine/SessionState.h"
#include "platform/base/FarPointer.h"
#include "platform/kernel/Kernel.h"
#include "platform/user/User.h"

const char kAboutDisplayText[] = "Click here for About--->";

namespace {

// The host messages 0x1006 and 0x1007 go on with the high word of lParam 0.
constexpr UINT kHostMessage1006 = 0x1006;
constexpr UINT kHostMessage1007 = 0x1007;

// The window acts on the background colour and on every property of the
// control's own except (About).
bool ReachesWindow(WPARAM index) {
  return index == ORVIK_PROP_BACKCOLOR || (index >= ORVIK_PROP_FORMATDATE && index <= ORVIK_PROP_LOADPROGRAM) ||
         index == ORVIK_PROP_PROGFILENAME;
}

// One 32-bit value of a parameter block, little-endian.
void PutParam(BYTE* block, int slot, DWORD value) {
  for (int i = 0; i < 4; ++i) block[4 * slot + i] = static_cast<BYTE>((value >> (8 * i)) & 0xFF);
}

void ClearStoredStart(HCTL control) {
  auto* data = static_cast<BYTE*>(VBDerefControl(control));
  if (data == nullptr) return;
  data[kControlDataStart] = 0;
  data[kControlDataStart + 1] = 0;
}

HLSTR MakeString(const DynString& text) {
  const char* chars = text.Text();
  return VBCreateHlstr(chars, static_cast<WORD>(lstrlen(chars)));
}

LRESULT RaiseComInput(HCTL control, HWND hwnd) {
  ControlInstance* ci = ControlInstanceOf(hwnd);
  if (ci == nullptr) return 0;
  const HLSTR date = MakeString(ci->dateText);
  const HLSTR time = MakeString(ci->timeText);
  const HLSTR record = MakeString(ci->recordText);
  // The parameters last first; vType goes by reference.
  const FARPTR type = MakeFarPointer(&ci->recordType);
  BYTE block[16];
  PutParam(block, 0, type);
  PutParam(block, 1, record);
  PutParam(block, 2, time);
  PutParam(block, 3, date);
  VBFireEvent(control, ORVIK_EVENT_COMINPUT, block);
  ReleaseFarPointer(type);
  ci->recordText.Clear();
  ci->timeText.Clear();
  ci->dateText.Clear();
  ci->recordType = 0;
  return 0;
}

LRESULT RaiseComError(HCTL control, HWND hwnd) {
  ControlInstance* ci = ControlInstanceOf(hwnd);
  if (ci == nullptr) return 0;
  const FARPTR code = MakeFarPointer(&ci->errorCode);
  BYTE block[4];
  PutParam(block, 0, code);
  VBFireEvent(control, ORVIK_EVENT_COMERROR, block);
  ReleaseFarPointer(code);
  // Until here the window ignored vStart: a ComError handler cannot start
  // another exchange.
  ci->errorCode = 0;
  ClearStoredStart(control);
  return 0;
}

LRESULT RaiseComEnd(HCTL control) {
  ClearStoredStart(control);
  VBFireEvent(control, ORVIK_EVENT_COMEND, nullptr);
  return 0;
}

}  // namespace

extern "C" LRESULT ORVIKCTLPROC(HCTL control, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY: QuitHelp(hwnd); break;
    case VBM_SETPROPERTY:
      // The window takes the value first; the host stores it afterwards.
      if (ReachesWindow(wParam)) SendMessage(hwnd, WM_ORVIK_PROPERTY, wParam, lParam);
      break;
    case kHostMessage1006:
    case kHostMessage1007: lParam = MAKELONG(LOWORD(static_cast<DWORD>(lParam)), 0); break;
    case VBM_GETPROPERTYHSZ:
      if (wParam == ORVIK_PROP_ABOUT) {
        if (auto* slot = FarPointerAs<HSZ>(static_cast<FARPTR>(lParam)))
          *slot = VBCreateHsz(HIWORD(control), kAboutDisplayText);
      }
      return 0;
    case VBM_INITPROPPOPUP:
      if (wParam == ORVIK_PROP_ABOUT) return CreateAboutPopup();
      break;
    case VBM_HELP:
      if (AnswerHelpRequest(hwnd, wParam)) return 0;
      break;
    case VBM_REFLECTED_COMMAND:
      switch (HIWORD(static_cast<DWORD>(lParam))) {
        case kNotifyInput: return RaiseComInput(control, hwnd);
        case kNotifyEnd: return RaiseComEnd(control);
        case kNotifyError: return RaiseComError(control, hwnd);
        default: break;
      }
      break;
    default: break;
  }
  return VBDefControlProc(control, hwnd, msg, wParam, lParam);
}
