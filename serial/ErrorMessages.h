// The texts of the error codes, in two tables: the serial port's line-error
// message and the session's error report. A code without a row gets its
// table's fallback text. Both are shown as a stop box captioned "ERROR" with
// one OK button, after the standard beep.
#pragma once

#include <cstdint>

// The port's message for the code ("COM ERROR! Unknown COM Error" without a row).
const char* PortErrorText(std::int16_t code);
// The session's message for the code ("ORVIK ERROR! Unknown Orvik COM Error"
// without a row).
const char* SessionErrorText(std::int16_t code);
// The standard beep, then the modal error box with the text.
void ShowErrorBox(const char* text);
// Shows the session's message for the code.
void ShowSessionError(std::int16_t code);
