// The per-window record of the control: the mirror of the property values
// the reader exchange needs, the values of the next event, and the two
// objects that do the work; it is the owner its reader session works for.
// Reached through window long 0 of the control window; created at
// WM_NCCREATE, destroyed at WM_NCDESTROY.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/SessionEvent.h"
#include "engine/SessionOwner.h"
#include "engine/SessionSettings.h"
#include "platform/base/WinTypes.h"

class ReaderSession;
class StatusDisplay;

// The settings the session reads and the event values it writes are the
// record's own (SessionSettings, SessionEvent): the control procedure and the
// window set and read them as fields.
struct ControlInstance final : SessionSettings, SessionEvent, SessionOwner {
  ControlInstance();
  // Releases the status display, then the reader session, then the texts.
  ~ControlInstance();
  ControlInstance(const ControlInstance&) = delete;
  ControlInstance& operator=(const ControlInstance&) = delete;

  // ---- what the session needs ----
  const SessionSettings& Settings() const override { return *this; }
  SessionEvent& Event() override { return *this; }
  void ExchangeEnded() override { startMode = 0; }

  HFONT font = 0;  // from WM_SETFONT; 0 is none
  COLORREF backColor = RGB(255, 255, 255);
  std::uint16_t borderStyle = 0;  // 0 None, 1 Thin, 2 Thick, 3 Double
  std::int16_t repaintAll = 1;    // next paint fills the client area and draws the border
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
