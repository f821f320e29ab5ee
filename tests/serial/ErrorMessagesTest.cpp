/*
 * Checks the two lookups from an error code to its text, and the message box that reports a
 * session error. Both lookups are fed one shared table of codes, so each row shows where the port
 * and the session agree and where the session has its own wording. The box test captures boxes and
 * beeps instead of showing them, then reads back what was recorded and in which order.
 */
#include "serial/ErrorMessages.h"

#include <gtest/gtest.h>

#include <string>

#include "control/OrvikControl.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"

namespace {

TEST(ErrorMessages, BothTables) {
  struct Case {
    std::int16_t code;
    const char* port;
    const char* session;
  };
  // The two fallbacks differ in prefix and wording, so a row also tells which table failed to find
  // the code.
  const char* portFallback = "COM ERROR! Unknown COM Error";
  const char* sessionFallback = "ORVIK ERROR! Unknown Orvik COM Error";
  const Case cases[] = {
      {ERR_DEVICE_TIMEOUT, "COM ERROR! Device time-out", "COM ERROR! Device time-out"},
      {ERR_DEVICE_FAULT, "COM ERROR! Device fault", "COM ERROR! Device fault"},
      {ERR_DEVICE_IO, "COM ERROR! Device I/O error", "COM ERROR! Device I/O error"},
      {ERR_DEVICE_UNAVAILABLE, "COM ERROR! Device unavailable", "COM ERROR! Device unavailable"},
      {ERR_BUFFER_OVERFLOW, "COM ERROR! Buffer overflow", "COM ERROR! Buffer overflow"},
      // The session's own failures have texts only in the session table.
      {ERR_PROGRAM_FILE, portFallback, "ORVIK ERROR! Program file not found or invalid"},
      {ERR_TIMER, portFallback, sessionFallback},
      {ERR_WAND_ID, portFallback, "ORVIK ERROR! Invalid wand ID. Valid are 0-65535"},
      {ERR_RECORD_COUNT, portFallback, "ORVIK ERROR! Invalid record count. The reader keeps its records"},
      {ERR_QUEUE_MEMORY, "COM ERROR! Unable to allocate memory queues",
       "COM ERROR! Unable to allocate memory queues"},
      {ERR_BAUD_RATE, "COM ERROR! Unsupported baud rate selected", "COM ERROR! Unsupported baud rate selected"},
      {ERR_PORT_OPEN, "COM ERROR! Comm port already opened", "COM ERROR! Comm port already opened"},
      {ERR_READER_TIMEOUT, "COM ERROR! Orvik reader time-out", "COM ERROR! Orvik reader time-out"},
      // Exact values only: no row for 0, neighbours, negatives or the low byte
      // of a larger number.
      {0, portFallback, sessionFallback},
      {1, portFallback, sessionFallback},
      {23, portFallback, sessionFallback},
      {256, portFallback, sessionFallback},
      {256 + 24, portFallback, sessionFallback},
      {-1, portFallback, sessionFallback},
      {-255, portFallback, sessionFallback},
      {32767, portFallback, sessionFallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(PortErrorText(c.code), c.port);
    EXPECT_STREQ(SessionErrorText(c.code), c.session);
  }
}

TEST(ErrorMessages, SessionErrorIsABeepThenAStopBox) {
  platform::ResetPlatform();
  platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
  // 99 is a count the test cannot reach, so an observer that never ran would fail the last check.
  // The observer holds this local by reference and overwrites it at each box.
  std::size_t beepsBeforeBox = 99;
  platform::SetMessageBoxObserver(
      [&](const platform::ShownMessageBox&) { beepsBeforeBox = platform::CapturedBeeps().size(); });

  ShowSessionError(ERR_PORT_OPEN);
  ShowSessionError(ERR_TIMER);

  const auto& boxes = platform::CapturedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, 0);
  EXPECT_EQ(boxes[0].caption, "ERROR");
  EXPECT_EQ(boxes[0].type, MB_ICONSTOP | MB_OK);
  EXPECT_EQ(boxes[0].text, "COM ERROR! Comm port already opened");
  EXPECT_EQ(boxes[1].text, "ORVIK ERROR! Unknown Orvik COM Error");
  EXPECT_EQ(platform::CapturedBeeps(), (std::vector<UINT>{0xFFFF, 0xFFFF}));
  // The value left is the one from the second box: two beeps by then means the second beep came
  // before its box. With the beep after the box it would be 1.
  EXPECT_EQ(beepsBeforeBox, 2u);
  platform::ResetPlatform();
}

}  // namespace
