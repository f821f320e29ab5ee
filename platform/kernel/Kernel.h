// Files, initialisation (profile) files, modules and tasks: the part of the
// system's kernel that the control calls. File handles are 16-bit; -1 is the
// failure value of every file function.
#pragma once

#include "platform/base/WinTypes.h"

using HFILE = std::int16_t;
constexpr HFILE HFILE_ERROR = -1;

constexpr std::int16_t OF_READ = 0;
constexpr std::int16_t OF_WRITE = 1;
constexpr std::int16_t OF_READWRITE = 2;

// Opens an existing file: mode 0 read, 1 write, 2 read and write.
HFILE _lopen(LPCSTR path, std::int16_t mode);
// Creates (or truncates) a file for reading and writing; attribute 0 is a
// normal file.
HFILE _lcreat(LPCSTR path, std::int16_t attribute);
HFILE _lclose(HFILE file);
// Bytes read, 0 at the end, -1 on failure. Reading is buffered inside the
// platform, so a read of one byte does not cost a system call.
UINT _lread(HFILE file, void* buffer, UINT count);
UINT _lwrite(HFILE file, const void* buffer, UINT count);
// origin 0 start, 1 current position, 2 end; the new position or -1.
LONG _llseek(HFILE file, LONG offset, std::int16_t origin);

// Copies the value of entry in section of the initialisation file into the
// buffer (at most size - 1 characters and a zero byte; the default when the
// section or entry is missing). The number of characters copied.
std::int16_t GetPrivateProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue, LPSTR buffer,
                                     std::int16_t size, LPCSTR fileName);
// Writes (or, with value nullptr, removes) an entry; non-zero on success.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR entry, LPCSTR value, LPCSTR fileName);

std::int16_t lstrlen(LPCSTR text);

// The running task; the host and tests can change it (Platform.h).
HTASK GetCurrentTask();
// The full path of the module's file, cut to size - 1 characters; the length.
std::int16_t GetModuleFileName(HINSTANCE module, LPSTR buffer, std::int16_t size);
// Nothing to unlock on this target; non-zero.
BOOL UnlockSegment(UINT segment);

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
