// What the window manager offers beyond the system's own window calls: for
// the painting layer, the host and tests.
#pragma once

#include <functional>

#include "platform/base/WinTypes.h"

namespace platform {

// Called for every window after its WM_NCDESTROY, while its handle is still
// reserved (owners of per-window data, such as pixel surfaces, free it here).
// Observers stay registered across platform resets.
void OnWindowDestroyed(std::function<void(HWND)> observer);

// Windows alive now (created and not yet destroyed).
int WindowCount();

}  // namespace platform
