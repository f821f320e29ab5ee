/*
 * Maps a numeric error code to a fixed text and shows it in a box. The port's line errors and the
 * session's failures each have a table and a fallback, so one code can read differently by route.
 * Both routes end in ShowErrorBox, which gives them the same beep, caption and button.
 */
#include "serial/ErrorMessages.h"

#include "control/OrvikControl.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"

namespace {

// The text is a string literal that lives as long as the program, so callers keep the pointer
// freely and never release it.
struct ErrorText {
  std::int16_t code;
  const char* text;
};

// The device errors read the same in both tables.
constexpr ErrorText kPortTexts[] = {
    {ERR_DEVICE_TIMEOUT, "COM ERROR! Device time-out"},
    {ERR_DEVICE_FAULT, "COM ERROR! Device fault"},
    {ERR_DEVICE_IO, "COM ERROR! Device I/O error"},
    {ERR_DEVICE_UNAVAILABLE, "COM ERROR! Device unavailable"},
    {ERR_BUFFER_OVERFLOW, "COM ERROR! Buffer overflow"},
    {ERR_QUEUE_MEMORY, "COM ERROR! Unable to allocate memory queues"},
    {ERR_BAUD_RATE, "COM ERROR! Unsupported baud rate selected"},
    {ERR_PORT_OPEN, "COM ERROR! Comm port already opened"},
    {ERR_READER_TIMEOUT, "COM ERROR! Orvik reader time-out"},
};

// The port's rows, and the three of the control's own session failures.
constexpr ErrorText kSessionTexts[] = {
    {ERR_DEVICE_TIMEOUT, "COM ERROR! Device time-out"},
    {ERR_DEVICE_FAULT, "COM ERROR! Device fault"},
    {ERR_DEVICE_IO, "COM ERROR! Device I/O error"},
    {ERR_DEVICE_UNAVAILABLE, "COM ERROR! Device unavailable"},
    {ERR_BUFFER_OVERFLOW, "COM ERROR! Buffer overflow"},
    {ERR_PROGRAM_FILE, "ORVIK ERROR! Program file not found or invalid"},
    {ERR_WAND_ID, "ORVIK ERROR! Invalid wand ID. Valid are 0-65535"},
    {ERR_RECORD_COUNT, "ORVIK ERROR! Invalid record count. The reader keeps its records"},
    {ERR_QUEUE_MEMORY, "COM ERROR! Unable to allocate memory queues"},
    {ERR_BAUD_RATE, "COM ERROR! Unsupported baud rate selected"},
    {ERR_PORT_OPEN, "COM ERROR! Comm port already opened"},
    {ERR_READER_TIMEOUT, "COM ERROR! Orvik reader time-out"},
};

// N is deduced from the array, so a table can gain rows without a count to update. Rows may stand
// in any order; for a duplicate code the first row would win.
template <std::size_t N>
const char* Lookup(const ErrorText (&table)[N], std::int16_t code, const char* fallback) {
  for (const ErrorText& row : table) {
    if (row.code == code) return row.text;
  }
  // Code 248 ends here for the port's table but has a row in the session's; 249 and 0 have a row
  // in neither.
  return fallback;
}

}  // namespace

const char* PortErrorText(std::int16_t code) { return Lookup(kPortTexts, code, "COM ERROR! Unknown COM Error"); }

const char* SessionErrorText(std::int16_t code) {
  return Lookup(kSessionTexts, code, "ORVIK ERROR! Unknown Orvik COM Error");
}

void ShowErrorBox(const char* text) {
  MessageBeep(0xFFFF);
  MessageBox(0, text, "ERROR", MB_ICONSTOP | MB_OK);
}

void ShowSessionError(std::int16_t code) { ShowErrorBox(SessionErrorText(code)); }
