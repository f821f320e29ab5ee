// Modules (loaded control libraries and modules registered in memory): the
// system's calls, and beyond them their data-segment images and entry points.
#pragma once

#include <string>

#include <cstddef>

#include "platform/base/WinTypes.h"

// ---- The system's calls ----------------------------------------------------
// The full path of the module's file, cut to size - 1 characters; the length.
std::int16_t GetModuleFileName(HINSTANCE module, LPSTR buffer, std::int16_t size);
// Loads a control library with dlopen and runs its initialisation (the
// exported LibMain, if any, with the instance, data segment 0, the heap size
// and an empty command line); a LibMain result of 0 unloads it again. The
// instance, or a value below 32 on failure.
HINSTANCE LoadLibrary(LPCSTR path);
void FreeLibrary(HINSTANCE module);
// An exported symbol of a loaded library (dlsym), or nullptr.
void* GetProcAddress(HINSTANCE module, LPCSTR name);
// Registers a module that is already in memory (linked in, as in the tests)
// under a path; the instance.
HINSTANCE RegisterModule(LPCSTR path);

// ---- Beyond them ------------------------------------------------------------
namespace platform {

// LoadLibrary's failure values (all below 32).
constexpr HINSTANCE kLoadFileNotFound = 2;
constexpr HINSTANCE kLoadBadFormat = 11;
constexpr HINSTANCE kLoadInitFailed = 20;
// Why the latest LoadLibrary failed (the loader's own message where it gave
// one); empty after a load that worked.
const std::string& LastLoadError();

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
