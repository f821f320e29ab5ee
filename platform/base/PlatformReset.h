// The platform's one reset: fresh state for a test. Every facility of the
// platform registers what it must clear at its stage, when the platform
// library loads; libraries and the program register theirs with the
// one-argument OnPlatformReset. ResetPlatform runs the stages in order, and
// within a stage the handlers in the order they were registered.
#pragma once

#include <functional>

#include "platform/base/WinTypes.h"

namespace platform {

enum class ResetStage {
  // Every window is destroyed first: its destruction may still close
  // devices and kill timers through the other facilities.
  kWindows,
  // What libraries and the program registered, and the platform's tables
  // of open things (devices, files, drawing objects, dialogs, help).
  kClients,
  // The loaded modules are freed (their windows and classes with them).
  kModules,
  // Windows made since, and every window class.
  kClasses,
  // The platform's own tables: far references, timers, message boxes, the
  // current task, the system colours.
  kTables,
  // Last, the loop: its queue, tasks and descriptors; back to the real clock.
  kLoop,
};

// Fresh platform state: destroys every window, timer, task, class, far
// reference, open comm device, GDI object, captured message box and module;
// the loop goes back to the real clock.
void ResetPlatform();

// A library's or the program's handler: runs at the kClients stage, and is
// dropped when the library that registered it (the one being loaded while
// it registers) is unloaded.
void OnPlatformReset(std::function<void()> clear);
// A facility of the platform: runs at its stage at every reset, never dropped.
void OnPlatformReset(ResetStage stage, std::function<void()> clear);

// Handlers registered between these two calls belong to the module being
// loaded and are dropped when it is unloaded (DropResetHandlersOf).
void BeginModuleLoad(HINSTANCE instance);
void EndModuleLoad();
void DropResetHandlersOf(HINSTANCE instance);

}  // namespace platform
