// The library-wide values of the control library: its module instance (set
// when the system loads the library) and the task that registered the About
// popup class (none until a design-time VBINITCC does).
#pragma once

#include "platform/base/WinTypes.h"

HINSTANCE LibraryInstance();
void SetLibraryInstance(HINSTANCE instance);

HTASK PopupClassTask();
void SetPopupClassTask(HTASK task);
