// A message box as a modal dialog on a screen: the dialog manager makes it,
// the message boxes show it there. Internal to the platform library.
#pragma once

#include <cstdint>

#include "platform/dialogs/MessageBox.h"
#include "platform/user/Screen.h"

namespace platform {

// Shows the box as a modal dialog on the screen and waits there for its
// answer (IDOK, or IDCANCEL from a box with a Cancel button).
std::int16_t RunMessageBoxWindow(const ShownMessageBox& box, Screen& screen);

}  // namespace platform
