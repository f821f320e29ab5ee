/*
 * Creates and tears down the control's record, and finds it again through its window.
 */
#include "control/ControlInstance.h"

#include "control/StatusDisplay.h"
#include "engine/ReaderSession.h"
#include "platform/base/FarPointer.h"
#include "platform/user/User.h"

// Defined here, where ReaderSession and StatusDisplay are complete types, which unique_ptr needs
// to delete them.
ControlInstance::ControlInstance() = default;

ControlInstance::~ControlInstance() {
  status.reset();
  session.reset();
}

ControlInstance* ControlInstanceOf(HWND hwnd) {
  return FarPointerAs<ControlInstance>(static_cast<FARPTR>(GetWindowLong(hwnd, 0)));
}
