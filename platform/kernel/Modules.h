// Modules (loaded control libraries and modules registered in memory) beyond
// the system's own calls: their data-segment images and their entry points.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

namespace platform {

// LoadLibrary's failure values (all below 32).
constexpr HINSTANCE kLoadFileNotFound = 2;
constexpr HINSTANCE kLoadBadFormat = 11;
constexpr HINSTANCE kLoadInitFailed = 20;

// The image of a module's data segment: 16-bit references the module hands
// out are offsets into it. Kept until the module is freed or the platform
// reset; a size of 0 forgets it.
struct ModuleDataSegment {
  const void* base = nullptr;
  std::size_t size = 0;
};
void SetModuleDataSegment(HINSTANCE instance, const void* base, std::size_t size);
ModuleDataSegment GetModuleDataSegment(HINSTANCE instance);
// The address of a 16-bit offset in the module's data segment; nullptr when
// the module has none or the offset lies outside it.
const void* ResolveDataOffset(HINSTANCE instance, WORD offset);

// An entry point of a module registered in memory (GetProcAddress finds it
// by name before it asks the loader).
void SetModuleProc(HINSTANCE instance, const char* name, void* proc);

}  // namespace platform
