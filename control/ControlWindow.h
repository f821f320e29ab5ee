// The window procedure of the window class "Orvik": one window per control
// instance. It owns the window's ControlInstance (window long 0) with its
// reader session and status display, takes property values through
// WM_USER+1, steps the session on timer ticks and line-feed notifications,
// and paints the border, the status line and the progress bar.
#pragma once

#include "platform/base/WinTypes.h"

// The private message through which the control procedure hands a property
// value to the window: wParam the property index, lParam the value.
constexpr UINT WM_ORVIK_PROPERTY = 0x0401;

// The class style 0x480B: global, saves the bits under it, double clicks,
// redrawn on any change of size.
constexpr UINT kOrvikClassStyle = 0x480B;
constexpr std::int16_t kOrvikWindowExtra = 4;  // window long 0: the ControlInstance

extern "C" LRESULT WNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

struct ControlInstance;

// The record of a window of the class "Orvik", or nullptr for any other
// window (none, destroyed, of another class): how the library's own exports
// take a control by its window.
ControlInstance* OrvikControlOf(HWND window);
