// What the window manager offers beyond the system's own window calls: for
// the loop's target, the painting layer, the module loader, the host and
// tests.
#pragma once

#include <functional>

#include "platform/base/WinTypes.h"
#include "platform/loop/MessageQueue.h"

namespace platform {

// Called for every window after its WM_NCDESTROY, while its handle is still
// reserved (owners of per-window data, such as pixel surfaces, free it here).
// Observers stay registered across platform resets.
void OnWindowDestroyed(std::function<void(HWND)> observer);

// Windows alive now (created and not yet destroyed).
int WindowCount();

// Hands a queued message to its window's procedure; a message for a window
// that no longer exists is dropped.
void DeliverQueued(const QueuedMessage& message);
// Sends WM_PAINT to the first window (in creation order) that has an update
// region; false when none has.
bool DispatchNextPaint();

// What DefWindowProc does for WM_PAINT. The painting layer above sets it
// when the library loads (BeginPaint and EndPaint: erases with the class
// brush, and validates); without one the window is only validated.
using DefaultPaint = void (*)(HWND hwnd);
void SetDefaultPaint(DefaultPaint paint);

// Destroys the windows of the classes a module registered, then the classes
// (the module is about to be unloaded, its procedures with it).
void UnregisterModuleClasses(HINSTANCE instance);

}  // namespace platform
