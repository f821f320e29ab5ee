// Dialog templates and modal dialogs, beyond DialogBoxParam and EndDialog of
// User.h.
//
// A template is text in the form of a resource script:
//
//   DIALOG 41 45 192 124
//   STYLE WS_POPUP WS_CAPTION DS_MODALFRAME
//   CAPTION "About"
//   FONT 8 "MS Sans Serif"
//   ICON "MAIN" -1 87 29 18 20
//   CTEXT "Version 1.1" -1 0 50 190 8
//   PUSHBUTTON "OK" 1 73 101 45 15 WS_TABSTOP
//
// (positions and sizes in dialog units; LTEXT, RTEXT and DEFPUSHBUTTON too;
// lines starting with # are remarks). A module carries its templates as
// RT_DIALOG resources (Resources.h); names compare without regard to case.
//
// Dialog units: a quarter of the system font's average character width
// across, an eighth of its height down. The dialog draws its own frame and
// caption inside its window, so its items sit below the caption.
//
// A push button sends WM_COMMAND (its identifier, BN_CLICKED) to the dialog
// when clicked (BM_CLICK). WM_KEYDOWN with Enter sends the command of the
// default push button (IDOK when there is none); with Escape the cancel
// command IDCANCEL, which a dialog procedure may leave unhandled.
//
// Tab moves the focus through the items with WS_TABSTOP; Enter then sends
// the command of the focused push button, the space bar clicks it. A push
// button clicks when the left mouse button goes down and comes up on it.
//
// How a dialog is answered follows the message-box mode (MessageBox.h):
// Captured leaves it to the test (SetDialogObserver); NonInteractive writes
// it to standard error and presses Enter at once; Interactive writes it and
// presses Enter when the user does. With a screen (user/Screen.h) the
// user answers in the dialog's window, in every mode but Captured.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/WinTypes.h"

// ---- Dialogs --------------------------------------------------------------
// The dialog's result, after EndDialog; the dialog runs in a nested loop.
// Templates come from the module's resources or are registered (below).
std::int16_t DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DialogProc proc, LPARAM param);
BOOL EndDialog(HWND dialog, std::int16_t result);

namespace platform {

constexpr UINT BM_CLICK = 0x00F5;
constexpr WORD BN_CLICKED = 0;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;

constexpr char kDialogClass[] = "PlatformDialog";
constexpr char kButtonClass[] = "Button";
constexpr char kStaticClass[] = "Static";

struct DialogItemTemplate {
  std::string className;  // kButtonClass or kStaticClass
  std::string text;       // the text, or an icon's resource name
  std::int16_t id = -1;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;  // SS_* or BS_* and WS_* bits
};

struct DialogTemplate {
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;
  std::string caption;
  std::int16_t pointSize = 0;
  std::string fontName;
  std::vector<DialogItemTemplate> items;
};

Result<DialogTemplate> ParseDialogTemplate(std::string_view text);
// A template for a module that has no resource directory (tests).
void RegisterDialogTemplate(HINSTANCE module, const std::string& name, DialogTemplate dialog);

// Called when a modal dialog (or a message box shown as one on a screen)
// has been made, initialised and painted, just before its loop runs;
// nullptr removes it.
void SetDialogObserver(std::function<void(HWND dialog)> observer);
// The innermost modal dialog running, or 0.
HWND ActiveDialog();
// An item of a dialog by identifier, or 0.
HWND DialogItem(HWND dialog, std::int16_t id);

// The dialog a message box becomes on a screen: its icon ("#stop" and the
// like: the platform's own icons), its text in lines of at most 56
// characters, and OK (the default button), or OK and Cancel.
DialogTemplate MessageBoxTemplate(const std::string& text, const std::string& caption, UINT type);

}  // namespace platform
