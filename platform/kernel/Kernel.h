// Tasks, segments and strings: the part of the system's kernel that the
// control calls beside its files (Files.h), initialisation files
// (Profiles.h) and modules (Modules.h).
#pragma once

#include "platform/base/WinTypes.h"

std::int16_t lstrlen(LPCSTR text);

// The running task; the host and tests can change it (Tasks.h).
HTASK GetCurrentTask();
// Nothing to unlock on this target; non-zero.
BOOL UnlockSegment(UINT segment);
