#include "control/AboutBox.h"

#include "control/Library.h"
#include "host/VbApi.h"
#include "platform/dialogs/DialogBox.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"

const char kAboutPopupClass[] = "AboutPopup";

ATOM RegisterAboutPopupClass() {
  WNDCLASS wc;
  wc.style = 0;
  wc.lpfnWndProc = &ABOUTPOPUPWNDPROC;
  wc.hInstance = LibraryInstance();
  wc.lpszClassName = kAboutPopupClass;
  return RegisterClass(&wc);
}

HWND CreateAboutPopup() {
  return CreateWindow(kAboutPopupClass, nullptr, WS_POPUP, 0, 0, 0, 0, 0, 0, LibraryInstance(), nullptr);
}

extern "C" LRESULT ABOUTPOPUPWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SHOWWINDOW:
      if (wParam == 0) break;
      // Being shown: hide again and open the dialog once the host's own
      // handling of the property is over.
      ShowWindow(hwnd, SW_HIDE);
      PostMessage(hwnd, WM_USER, 0, 0);
      return 0;
    case WM_USER: VBDialogBoxParam(LibraryInstance(), "About", &ABOUTDLGPROC, 0); return 0;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Only the OK button (identifier 1) closes the dialog: the cancel command
// is not handled, so Escape leaves it open.
extern "C" BOOL ABOUTDLGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: return 1;
    case WM_COMMAND:
      if (wParam != IDOK) return 0;
      EndDialog(dialog, 1);
      return 1;
    default: return 0;
  }
}
