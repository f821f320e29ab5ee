// How message boxes are answered, and what tests can read of them.
//
// Interactive: on a terminal the box is written to standard error with its
// caption and text and waits for Enter (OK); with standard input not a
// terminal it is answered OK at once. NonInteractive: written to
// standard error and answered OK at once. Captured: recorded for tests and
// answered at once (IDOK unless a test sets another answer). With a screen
// (user/Screen.h), a box in the first two modes is a modal dialog on it
// instead, and the caller waits for its answer there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// ---- Message boxes and beeps ----------------------------------------------
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr std::int16_t IDOK = 1;
constexpr std::int16_t IDCANCEL = 2;
// Modal: returns the button chosen (SetMessageBoxMode below sets how boxes are answered).
std::int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
void MessageBeep(UINT type);

namespace platform {

enum class MessageBoxMode { Interactive, NonInteractive, Captured };

struct ShownMessageBox {
  HWND owner = 0;
  std::string text;
  std::string caption;
  UINT type = 0;  // buttons and icon bits as passed
};

// Default: Interactive when standard input and standard error are terminals,
// else NonInteractive.
void SetMessageBoxMode(MessageBoxMode mode);
MessageBoxMode GetMessageBoxMode();

// Captured mode: the boxes shown and the beeps, in order; the last
// kCapturedKept of each, so that a program that runs for months keeps a
// list of bounded size (the older ones are let go, and counted).
constexpr std::size_t kCapturedKept = 1000;
const std::vector<ShownMessageBox>& CapturedMessageBoxes();
const std::vector<UINT>& CapturedBeeps();
// How many boxes and beeps were let go since the last clear or reset.
std::size_t CapturedDropped();
void ClearCapturedMessageBoxes();
// Captured mode: the answer for the next boxes (default IDOK), chosen per box.
void SetMessageBoxAnswer(std::function<std::int16_t(const ShownMessageBox&)> answer);
// Called for every box in every mode before it is answered (the command-line
// program uses it to redraw its progress line around a box).
void SetMessageBoxObserver(std::function<void(const ShownMessageBox&)> observer);
// With a screen, in Interactive and NonInteractive: while on, a box that
// repeats the one the screen showed just before it (same owner, caption,
// text and buttons), and has only an OK button, is answered OK at once
// instead of shown again (the observer still sees it), as a terminal counts
// a repeated line once shown. A different box ends the run, and so does
// switching folding off. Off by default.
void FoldRepeatedMessageBoxes(bool on);
// Interactive and NonInteractive: where a box's line ("[caption (icon)]
// text") goes instead of standard error. The writer returns false when it
// left the line out (a repeat it only counts); such a box is answered OK at
// once, without waiting for Enter.
void SetMessageBoxWriter(std::function<bool(const std::string& line)> writer);

}  // namespace platform
