// Files, as the system's kernel offers them to the control. File handles are
// 16-bit; -1 is the failure value of every file function.
#pragma once

#include "platform/base/WinTypes.h"

using HFILE = std::int16_t;
constexpr HFILE HFILE_ERROR = -1;

constexpr std::int16_t OF_READ = 0;
constexpr std::int16_t OF_WRITE = 1;
constexpr std::int16_t OF_READWRITE = 2;

// Opens an existing file: mode 0 read, 1 write, 2 read and write. On
// HFILE_ERROR errno says why (EACCES, EROFS, ENOENT, ...; ENODEV for a path
// that is no regular file, EMFILE when the table is full).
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
