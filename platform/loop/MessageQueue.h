// The posted-message queue of the loop. Internal to the platform library.
#pragma once

#include "platform/base/WinTypes.h"

namespace platform {

struct QueuedMessage {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // The loop's own: ends the innermost Run with wParam as its exit code
  // (PostQuitMessage, WM_QUIT).
  bool quit = false;
};

// Appends to the loop's queue (PostMessage, PostQuitMessage).
void PostToQueue(const QueuedMessage& message);
// Drops every queued message for a window that is being destroyed.
void DropQueuedMessages(HWND hwnd);

}  // namespace platform
