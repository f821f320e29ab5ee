// Far references in 32 bits. The 16-bit system passed a segment:offset
// pointer in a long parameter; on this target a pointer needs 64 bits, so a
// long parameter carries a number from this table instead. 0 is the null
// reference. An entry lives until it is released; the same pointer made twice
// gives two entries.
#pragma once

#include "platform/base/WinTypes.h"

FARPTR MakeFarPointer(const void* target);
// The pointer behind a reference; nullptr for 0 or a released entry.
void* FarPointerTarget(FARPTR ref);
void ReleaseFarPointer(FARPTR ref);

template <typename T>
T* FarPointerAs(FARPTR ref) {
  return static_cast<T*>(FarPointerTarget(ref));
}
