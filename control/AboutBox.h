// The About box: at design time the host asks for a popup window for the
// (About) property; the popup hides as soon as it is shown and opens the
// modal About dialog from a posted message.
#pragma once

#include "platform/base/WinTypes.h"

extern const char kAboutPopupClass[];  // "AboutPopup"

// Registers the popup class with the library's instance; 0 when it exists.
ATOM RegisterAboutPopupClass();
// A new popup window (never visible itself); the host shows it. The library
// does not destroy it.
HWND CreateAboutPopup();

extern "C" LRESULT ABOUTPOPUPWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
extern "C" BOOL ABOUTDLGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
