// The posted-message queue of the loop, and the sources the loop asks for
// work when that queue is empty. Internal to the platform library.
#pragma once

#include "platform/loop/EventLoop.h"
#include "platform/base/WinTypes.h"

namespace platform {

class Screen;
struct ShownMessageBox;

struct QueuedMessage {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Appends to the loop's queue (PostMessage, PostQuitMessage).
void PostToQueue(const QueuedMessage& message);
// Drops every queued message for a window that is being destroyed.
void DropQueuedMessages(HWND hwnd);

// ---- provided by the window manager ----
// Hands a queued message to its window's procedure; a message for a window
// that no longer exists is dropped.
void DeliverQueued(const QueuedMessage& message);
// Sends WM_PAINT to the first window (in creation order) that has an update
// region; false when none has.
bool DispatchNextPaint();
// Destroys every window (platform reset).
void DestroyAllWindows();
void ClearWindowClasses();
// Destroys the windows of the classes a module registered, then the classes
// (the module is about to be unloaded, its procedures with it).
void UnregisterModuleClasses(HINSTANCE instance);

// ---- reset handlers of loaded libraries ----
// Handlers registered between these two calls belong to the module being
// loaded and are dropped when it is unloaded.
void BeginModuleLoad(HINSTANCE instance);
void EndModuleLoad();
void DropResetHandlersOf(HINSTANCE instance);

// ---- reset of the other platform-core tables ----
void ClearFarPointers();
void FreeAllModules();
void ResetCurrentTask();
void ResetSysColors();

// ---- provided by the timer table ----
// Sends WM_TIMER for the earliest timer due at `now`; false when none is due.
bool DispatchDueTimer(Micros now);
// When the next timer falls due; -1 when no timer is armed.
Micros NextTimerDue();
// Moves every due time by delta (the loop changed clocks).
void RebaseTimers(Micros delta);
// Kills the timers of a window that is being destroyed.
void KillWindowTimers(HWND hwnd);
void ClearTimers();

// ---- provided by the message boxes ----
void ResetMessageBoxes();

// ---- provided by the dialog manager ----
// Shows the box as a modal dialog on the screen and waits there for its
// answer (IDOK, or IDCANCEL from a box with a Cancel button).
std::int16_t RunMessageBoxWindow(const ShownMessageBox& box, Screen& screen);

}  // namespace platform
