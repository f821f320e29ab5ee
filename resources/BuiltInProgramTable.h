// The reader program built into the control, generated at build time from a
// reader program file (resources/resources.cmake).
#pragma once

#include <cstdint>

constexpr std::int16_t kBuiltInProgramLineCount = 22;

// The 22 W commands in sending order, without CR LF.
extern const char* const kBuiltInProgramLines[kBuiltInProgramLineCount];
// False when the table is the placeholder whose unknown bytes are filler.
extern const bool kBuiltInProgramGenuine;
