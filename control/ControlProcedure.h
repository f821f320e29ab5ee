// The control procedure named in the model: the host calls it for every
// message to a control instance. It forwards property values to the control
// window, turns the window's notifications into the events ComInput,
// ComError and ComEnd, and serves (About) and help; everything else goes to
// the host's default processing.
#pragma once

#include "host/VbApi.h"

// The value the host shows for (About).
extern const char kAboutDisplayText[];  // "Click here for About--->"

extern "C" LRESULT ORVIKCTLPROC(HCTL control, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
