// Initialisation (profile) files, as the system's kernel offers them to the
// control.
#pragma once

#include "platform/base/WinTypes.h"

// Copies the value of entry in section of the initialisation file into the
// buffer (at most size - 1 characters and a zero byte; the default when the
// section or entry is missing). The number of characters copied.
std::int16_t GetPrivateProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue, LPSTR buffer, std::int16_t size,
                                     LPCSTR fileName);
// Writes (or, with value nullptr, removes) an entry; non-zero on success.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR entry, LPCSTR value, LPCSTR fileName);
