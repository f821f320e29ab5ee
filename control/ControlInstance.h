// The per-window record of the control: the mirror of the property values
// the reader exchange needs, the values of the next event, and the two
// objects that do the work. Reached through window long 0 of the control
// window; created at WM_NCCREATE, destroyed at WM_NCDESTROY.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/WinTypes.h"
#include "text/DynString.h"

class ReaderSession;
class StatusDisplay;

struct ControlInstance {
  ControlInstance();
  // Releases the status display, then the reader session, then the texts.
  ~ControlInstance();
  ControlInstance(const ControlInstance&) = delete;
  ControlInstance& operator=(const ControlInstance&) = delete;

  HFONT font = 0;  // from WM_SETFONT; 0 is none
  COLORREF backColor = RGB(255, 255, 255);
  std::uint16_t borderStyle = 0;  // 0 None, 1 Thin, 2 Thick, 3 Double
  std::int16_t repaintAll = 1;  // next paint fills the client area and draws the border
  std::int16_t startMode = 0;  // 0 idle; 1 Initialize, 2 Download while running
  std::uint16_t portNumber = 1;  // COM port 1-4 (vCommPort + 1)
  std::int32_t readerId = 0;  // vID with all 32 bits as the host set it
  std::int16_t dateFormat = 0;  // vFormatDate
  std::int16_t timeFormat = 0;  // vFormatTime
  std::uint16_t timeOutSeconds = 65;  // vTimeOut
  std::int16_t loadProgram = 1;  // 0 or 1
  std::int16_t showStatus = 1;
  std::int16_t showErrors = 1;
  DynString programFileName;  // vProgFileName
  DynString dateText;  // vDate of the next ComInput
  DynString timeText;  // vTime of the next ComInput
  DynString recordText;  // vRec of the next ComInput
  std::int16_t recordType = 0;  // vType of the next ComInput
  std::int16_t errorCode = 0;  // vError of the pending ComError; non-zero only while it is delivered
  std::unique_ptr<ReaderSession> session;
  std::unique_ptr<StatusDisplay> status;
  // How many session steps of this window are running. An event handler may
  // destroy the window from inside a step; the record then outlives the
  // window until the outermost step has returned.
  std::int16_t stepDepth = 0;
  bool destroyPending = false;
};

// The record of a control window (window long 0), or nullptr.
ControlInstance* ControlInstanceOf(HWND hwnd);
