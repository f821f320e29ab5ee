/*
 * Drives the port against a scripted driver that records each call as text and returns results set
 * in advance. Tests set the script's state, results or error bits, call one port operation, then
 * compare the recorded calls, the return value, the stored code and the captured boxes. An
 * operation's return value tells success, while TakeError hands out the last stored result and
 * resets it; that result can be a byte count as well as an error code. Line errors take another
 * path: a check shows them as a box and then flushes both queues, which overwrites the code.
 */
#include "serial/SerialPort.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/OrvikControl.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"
#include "serial/ErrorMessages.h"
#include "tests/serial/SerialPortFixture.h"

namespace {

using serialtest::ScriptedPortTest;
using Calls = std::vector<std::string>;

TEST(SerialPortNames, DeviceNameAndDefinitionText) {
  struct Case {
    std::uint16_t port;
    const char* name;
    const char* settings;
  };
  const Case cases[] = {
      {1, "COM1", "COM1:1200,n,8,2"},
      {3, "COM3", "COM3:1200,n,8,2"},
      {4, "COM4", "COM4:1200,n,8,2"},
      {12, "COM12", "COM12:1200,n,8,2"},
  };
  for (const Case& c : cases) {
    SerialPort port(1, 1200, "n", 8, 2, 512, 512);
    // The port was built as number 1, so the expected texts prove that both are made from the
    // current number and not fixed at construction.
    port.SetPortNumber(c.port);
    EXPECT_STREQ(port.DeviceName().Text(), c.name);
    EXPECT_STREQ(port.SettingsText().Text(), c.settings);
    EXPECT_EQ(port.PortNumber(), c.port);
  }
  // The record keeps stop bits before data bits; the text writes data bits first.
  SerialPort other(2, 9600, "e", 7, 1, 64, 64);
  EXPECT_STREQ(other.SettingsText().Text(), "COM2:9600,e,7,1");
}

TEST(SerialPortNames, StartsClosedWithNothingPending) {
  SerialPort port(1, 1200, "n", 8, 2, 512, 512);
  EXPECT_EQ(port.DeviceId(), SerialPort::kNoDevice);
  EXPECT_EQ(port.TakeError(), 0);
  EXPECT_TRUE(port.ReceivedText().IsEmpty());
  EXPECT_TRUE(port.TransmitText().IsEmpty());
}

TEST_F(ScriptedPortTest, OpenRunsEveryStepInOrder) {
  port->SetPortNumber(3);
  // The same script now also answers for COM3. Its device id there is 2, one less than the port
  // number, which is the id in the calls below.
  platform::AttachScriptedComm(3, script);
  // These values stand for what the driver reports before the open. Some must be replaced (speed
  // 9600 by 1200, size 7 by 8, RlsTimeout 1000 by 0), the others must come through unchanged.
  script->state.RlsTimeout = 1000;
  script->state.CtsTimeout = 250;
  script->state.XonLim = 77;
  script->state.fBinary = 1;
  script->state.BaudRate = 9600;
  script->state.ByteSize = 7;

  ASSERT_EQ(port->Open(42), 1);
  // The order is part of the contract: the settings are applied before the queues are flushed, and
  // notification comes last, when the event mask is in place. The mask 0x0082 is EV_RXFLAG
  // (0x0002) with EV_ERR (0x0080), and the two -1 switch off notification by queue level, leaving
  // events as the trigger.
  const Calls expected = {
      "OpenComm COM3 512 512",
      "GetCommState 2",
      "BuildCommDCB COM3:1200,n,8,2",
      "SetCommState 2",
      "FlushComm 2 1",
      "FlushComm 2 0",
      "GetCommState 2",
      "SetCommEventMask 2 0x0082",
      "EnableCommNotification 2 42 -1 -1",
  };
  EXPECT_EQ(script->calls, expected);
  EXPECT_EQ(port->DeviceId(), 2);
  EXPECT_EQ(port->TakeError(), 0);

  // The line settings come from the text, four fields from the port, the
  // rest as the driver reported them.
  const DCB& applied = script->applied;
  EXPECT_EQ(applied.BaudRate, 1200);
  EXPECT_EQ(applied.ByteSize, 8);
  EXPECT_EQ(applied.Parity, NOPARITY);
  EXPECT_EQ(applied.StopBits, TWOSTOPBITS);
  EXPECT_EQ(applied.RlsTimeout, 0);
  // fNull makes the driver drop NUL bytes. fChEvt with EvtChar 10 makes a line feed raise
  // EV_RXFLAG, and without them no complete line would wake the window.
  EXPECT_EQ(applied.fNull, 1);
  EXPECT_EQ(applied.fChEvt, 1);
  EXPECT_EQ(applied.EvtChar, 10);
  EXPECT_EQ(applied.CtsTimeout, 250);
  EXPECT_EQ(applied.XonLim, 77);
  EXPECT_EQ(applied.fBinary, 1);
  EXPECT_EQ(script->notifyWindow, 42);
  EXPECT_EQ(script->receiveCount, -1);
  EXPECT_EQ(script->transmitLevel, -1);
  EXPECT_EQ(script->eventMask, EV_RXFLAG | EV_ERR);
}

TEST_F(ScriptedPortTest, FailedOpenCommGivesItsCodeAndNoDevice) {
  struct Case {
    std::int16_t openResult;
    std::int16_t code;
  };
  const Case cases[] = {
      {IE_OPEN, ERR_PORT_OPEN},
      {IE_MEMORY, ERR_QUEUE_MEMORY},
      {IE_HARDWARE, ERR_DEVICE_UNAVAILABLE},
      {IE_BAUDRATE, ERR_BAUD_RATE},
      {IE_BADID, ERR_DEVICE_FAULT},
      // Every other failure is a device fault.
      {IE_NOPEN, ERR_DEVICE_FAULT},
      {IE_DEFAULT, ERR_DEVICE_FAULT},
      {IE_BYTESIZE, ERR_DEVICE_FAULT},
      {-100, ERR_DEVICE_FAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openResult);
    script->openResult = c.openResult;
    script->ClearCalls();
    EXPECT_EQ(port->Open(0), 0);
    EXPECT_EQ(port->DeviceId(), SerialPort::kNoDevice);
    // A failed open ends the sequence at its first call, so there is no device to close.
    EXPECT_EQ(script->calls, Calls{"OpenComm COM1 512 512"});
    EXPECT_EQ(port->TakeError(), c.code);
  }
  // The port itself shows nothing for a failed open.
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
}

// Every step after OpenComm can fail with the device already open. The caller gets 0 but still has
// to call Close, or the device stays taken.
TEST_F(ScriptedPortTest, AFailedStepLeavesTheDeviceOpenUntilClose) {
  struct Case {
    const char* what;
    std::function<void(platform::ScriptedComm&)> arrange;
    std::int16_t code;
    const char* lastCall;
  };
  // Flush results are used up in call order: {-1} fails the receive flush, which comes first,
  // while {0, -1} lets it pass and fails the transmit flush. The last call recorded shows that the
  // open stopped at the failing step.
  const Case cases[] = {
      {"state read", [](auto& s) { s.getStateResult = -1; }, ERR_DEVICE_FAULT, "GetCommState 0"},
      {"malformed definition", [](auto& s) { s.buildResult = -1; }, ERR_DEVICE_FAULT,
       "BuildCommDCB COM1:1200,n,8,2"},
      {"settings refused", [](auto& s) { s.setStateResult = -1; }, ERR_DEVICE_FAULT, "SetCommState 0"},
      // Only the open's own failures have codes of their own.
      {"speed refused", [](auto& s) { s.setStateResult = IE_BAUDRATE; }, ERR_DEVICE_FAULT, "SetCommState 0"},
      {"receive flush", [](auto& s) { s.flushResults = {-1}; }, ERR_DEVICE_FAULT, "FlushComm 0 1"},
      {"transmit flush", [](auto& s) { s.flushResults = {0, -1}; }, ERR_DEVICE_FAULT, "FlushComm 0 0"},
      // No event word: the code is what the state read left, 0.
      {"event mask", [](auto& s) { s.eventMaskFails = true; }, 0, "SetCommEventMask 0 0x0082"},
      {"notification", [](auto& s) { s.notificationResult = 0; }, ERR_DEVICE_FAULT,
       "EnableCommNotification 0 0 -1 -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *script = platform::ScriptedComm();
    // The script was just reset in place, so the port number stays attached to the same object and
    // each row breaks exactly one step.
    c.arrange(*script);
    EXPECT_EQ(port->Open(0), 0);
    ASSERT_FALSE(script->calls.empty());
    EXPECT_EQ(script->calls.back(), c.lastCall);
    EXPECT_EQ(port->TakeError(), c.code);
    EXPECT_TRUE(script->isOpen);
    port->Close();
    EXPECT_FALSE(script->isOpen);
    EXPECT_EQ(script->calls.back(), "CloseComm 0");
    EXPECT_EQ(port->DeviceId(), SerialPort::kNoDevice);
  }
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
}

TEST_F(ScriptedPortTest, OpeningAnOpenPortClosesTheFirstDeviceFirst) {
  OpenPort();
  ASSERT_EQ(port->Open(0), 1);
  ASSERT_GE(script->calls.size(), 2u);
  // The device must be released before it is opened again, since a driver refuses a second open of
  // a device in use.
  EXPECT_EQ(script->calls[0], "CloseComm 0");
  EXPECT_EQ(script->calls[1], "OpenComm COM1 512 512");
  EXPECT_EQ(port->DeviceId(), 0);
}

TEST_F(ScriptedPortTest, LineErrorBitsGiveTheFirstMatchingCode) {
  struct Case {
    UINT bits;
    std::int16_t code;  // 0: no message
  };
  // The first matching bit decides, even when it has no message of its own. For CE_RXPARITY with
  // CE_OVERRUN, parity matches first and is silent, so the overrun goes unreported; a break, by
  // contrast, does not hide a time-out.
  const Case cases[] = {
      {0, 0},
      {CE_RXOVER, ERR_BUFFER_OVERFLOW},
      {CE_TXFULL, ERR_BUFFER_OVERFLOW},
      {CE_RXPARITY, 0},
      {CE_OVERRUN, ERR_DEVICE_IO},
      {CE_FRAME, 0},
      {CE_MODE, ERR_DEVICE_FAULT},
      {CE_CTSTO, ERR_DEVICE_TIMEOUT},
      {CE_DSRTO, ERR_DEVICE_TIMEOUT},
      {CE_BREAK, 0},
      {CE_RLSDTO, 0},
      // A parity or framing error hides what comes after it in the order.
      {CE_RXPARITY | CE_OVERRUN, 0},
      {CE_FRAME | CE_MODE, 0},
      {CE_FRAME | CE_CTSTO, 0},
      // Overflow comes first of all.
      {CE_RXOVER | CE_CTSTO, ERR_BUFFER_OVERFLOW},
      {CE_TXFULL | CE_RXPARITY, ERR_BUFFER_OVERFLOW},
      {CE_OVERRUN | CE_CTSTO, ERR_DEVICE_IO},
      {CE_MODE | CE_DSRTO, ERR_DEVICE_FAULT},
      {CE_BREAK | CE_DSRTO, ERR_DEVICE_TIMEOUT},
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // This must drop the recorded beeps along with the boxes, since each row with a message
    // expects exactly one beep.
    platform::ClearCapturedMessageBoxes();
    script->ClearCalls();
    script->errorBits = c.bits;
    // The result is 1 even when an error was found: it says that the flushes worked, not that the
    // line was clear of errors.
    EXPECT_EQ(port->CheckLineError(), 1);
    EXPECT_EQ(script->calls, (Calls{"GetCommError 0", "FlushComm 0 1", "FlushComm 0 0"}));
    EXPECT_EQ(script->errorBits, 0u);
    // The flushes overwrite the code: it reaches the user only as the message.
    EXPECT_EQ(port->TakeError(), 0);
    const auto& boxes = platform::CapturedMessageBoxes();
    if (c.code == 0) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, 0);
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].type, MB_ICONSTOP | MB_OK);
    EXPECT_EQ(boxes[0].text, PortErrorText(c.code));
    EXPECT_EQ(platform::CapturedBeeps(), std::vector<UINT>{0xFFFF});
  }
}

TEST_F(ScriptedPortTest, LineErrorMessagesCanBeSwitchedOff) {
  OpenPort();
  port->ShowLineErrorsOff();
  script->errorBits = CE_OVERRUN;
  EXPECT_EQ(port->CheckLineError(), 1);
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
  port->ShowLineErrorsOn();
  // The bits have to be set again because the check before read them, and reading clears them even
  // with messages off.
  script->errorBits = CE_OVERRUN;
  port->CheckLineError();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"COM ERROR! Device I/O error"});
}

TEST_F(ScriptedPortTest, ACheckWhoseFlushFailsFailsWithDeviceFault) {
  OpenPort();
  script->errorBits = CE_OVERRUN;
  script->flushResults = {0, -1};
  EXPECT_EQ(port->CheckLineError(), 0);
  EXPECT_EQ(port->TakeError(), ERR_DEVICE_FAULT);
  // The message appears although the check fails, so a failing flush does not hide the line error
  // that led to it.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"COM ERROR! Device I/O error"});
}

TEST_F(ScriptedPortTest, PollEventsTakesTheFirstMatchingEvent) {
  struct Case {
    UINT word;
    UINT errorBits;
    PortEvent event;
    bool checked;    // the line-error check ran
    UINT wordAfter;  // only the mask's events are cleared
  };
  // A received line feed wins over everything else, and a received character wins over an error.
  // Reading the word clears just the mask's events: EV_RXCHAR with EV_ERR is 0x0081, and after the
  // poll 0x0001 is left.
  const Case cases[] = {
      {0, 0, PortEvent::None, false, 0},
      {EV_RXFLAG, 0, PortEvent::EventChar, false, 0},
      // A line feed and a line error together: the error waits for a later check.
      {EV_RXFLAG | EV_ERR, CE_OVERRUN, PortEvent::EventChar, false, 0},
      {EV_ERR, CE_OVERRUN, PortEvent::LineError, true, 0},
      {EV_ERR, 0, PortEvent::LineError, true, 0},
      {EV_TXEMPTY, 0, PortEvent::TransmitEmpty, false, EV_TXEMPTY},
      {EV_RXCHAR, 0, PortEvent::CharReceived, false, EV_RXCHAR},
      {EV_RXCHAR | EV_ERR, 0, PortEvent::CharReceived, false, EV_RXCHAR},
      {EV_BREAK, CE_BREAK, PortEvent::None, false, EV_BREAK},
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    platform::ClearCapturedMessageBoxes();
    script->ClearCalls();
    script->eventWord = c.word;
    script->errorBits = c.errorBits;
    EXPECT_EQ(port->PollEvents(), c.event);
    ASSERT_FALSE(script->calls.empty());
    EXPECT_EQ(script->calls[0], "GetCommEventMask 0 0x0082");
    // The poll itself makes one driver call, so more than one means that the line-error check ran.
    EXPECT_EQ(script->calls.size() > 1, c.checked);
    EXPECT_EQ(script->eventWord, c.wordAfter);
    EXPECT_EQ(script->errorBits, c.checked ? 0 : c.errorBits);
    if (c.checked && c.errorBits == CE_OVERRUN) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"COM ERROR! Device I/O error"});
    } else {
      EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
    }
  }
}

TEST_F(ScriptedPortTest, AnErrorPendingWithTheLineFeedIsReportedByTheFlushAfterTheRead) {
  OpenPort();
  script->eventWord = EV_RXFLAG | EV_ERR;
  script->errorBits = CE_RXOVER;
  script->received = "*\r\n";
  // This poll uses up both events but leaves the error bits with the driver, so no later poll
  // would announce the error; the flush has to find it.
  ASSERT_EQ(port->PollEvents(), PortEvent::EventChar);
  ASSERT_EQ(port->Read(), 1);
  EXPECT_STREQ(port->ReceivedText().Text(), "*\r\n");
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
  // The flush finds the error, shows it, and still succeeds.
  EXPECT_EQ(port->Flush(1), 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"COM ERROR! Buffer overflow"});
  EXPECT_EQ(port->TakeError(), 0);
}

TEST_F(ScriptedPortTest, FlushWithAPendingLineError) {
  OpenPort();
  script->errorBits = CE_RXOVER;
  EXPECT_EQ(port->Flush(1), 1);
  // Just the receive queue was asked for, yet the pending error starts the check, which flushes
  // both queues. Output still waiting to be sent is lost with it.
  EXPECT_EQ(script->calls, (Calls{"FlushComm 0 1", "GetCommError 0", "FlushComm 0 1", "FlushComm 0 0"}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"COM ERROR! Buffer overflow"});
  EXPECT_EQ(port->TakeError(), 0);
}

TEST_F(ScriptedPortTest, FlushResults) {
  struct Case {
    std::deque<std::int16_t> results;
    std::int16_t ok;
    std::int16_t code;
  };
  // The first number answers the requested flush, the next two the flushes of the check. In {1, 0,
  // -1} the 1 starts the check, its receive flush passes and its transmit flush fails, so the
  // whole flush fails.
  const Case cases[] = {
      {{0}, 1, 0},
      {{-1}, 0, ERR_DEVICE_FAULT},
      {{IE_BADID}, 0, ERR_DEVICE_FAULT},
      // Positive: the check runs; its flushes decide.
      {{1, 0, 0}, 1, 0},
      {{1, 0, -1}, 0, ERR_DEVICE_FAULT},
  };
  OpenPort();
  for (const Case& c : cases) {
    script->flushResults = c.results;
    EXPECT_EQ(port->Flush(0), c.ok);
    EXPECT_EQ(port->TakeError(), c.code);
  }
}

TEST_F(ScriptedPortTest, AFlushThatKeepsFindingErrorsEnds) {
  OpenPort();
  // A driver that reports a pending error at every flush.
  script->flushResults = std::deque<std::int16_t>(64, 1);
  EXPECT_EQ(port->Flush(1), 0);
  // The code left is the positive result of a flush, as no flush came back with 0 to clear it.
  EXPECT_GT(port->TakeError(), 0);
  EXPECT_LT(script->calls.size(), 64u);
}

TEST_F(ScriptedPortTest, ThreeHundredWaitingBytesAreReadAs255Then45) {
  OpenPort();
  std::string waiting;
  for (int i = 0; i < 300; ++i) waiting += static_cast<char>('A' + i % 26);
  script->received = waiting;

  // One read asks for at most 255 bytes and leaves the rest queued, so a caller with more waiting
  // must read again. The second read starts at index 255, where 255 % 26 = 21 gives 'V', and
  // returns the remaining 300 - 255 = 45.
  ASSERT_EQ(port->Read(), 1);
  EXPECT_EQ(port->ReceivedText().Length(), 255);
  EXPECT_EQ(std::string(port->ReceivedText().Text()), waiting.substr(0, 255));
  EXPECT_EQ(port->TakeError(), 255);
  EXPECT_EQ(script->calls, Calls{"ReadComm 0 255"});

  ASSERT_EQ(port->Read(), 1);
  EXPECT_EQ(std::string(port->ReceivedText().Text()), waiting.substr(255));
  EXPECT_EQ(port->TakeError(), 45);
}

TEST_F(ScriptedPortTest, EachReadReplacesTheText) {
  OpenPort();
  script->received = "0845.05:9501021230 5A\r\n";
  ASSERT_EQ(port->Read(), 1);
  script->received = "*\r\n";
  ASSERT_EQ(port->Read(), 1);
  EXPECT_STREQ(port->ReceivedText().Text(), "*\r\n");
  // Nothing waiting: empty, and still a success.
  ASSERT_EQ(port->Read(), 1);
  EXPECT_TRUE(port->ReceivedText().IsEmpty());
  // The count of an empty read is 0, the same value as no error.
  EXPECT_EQ(port->TakeError(), 0);
}

TEST_F(ScriptedPortTest, ReadFailures) {
  struct Case {
    const char* what;
    std::deque<std::int16_t> readResults;
    std::deque<std::int16_t> flushResults;
    UINT errorBits;
    std::int16_t ok;
    std::int16_t code;
    const char* message;  // nullptr: none
  };
  // A read that gives nothing, or less than nothing, runs the line-error check. After a negative
  // read the result is 0 whatever the check finds; after an empty one the check decides, and there
  // its last flush counts: {-1, 0} succeeds because the second flush overwrites the first one's
  // failure, {0, -1} fails.
  const Case cases[] = {
      // The bytes reported with the error are dropped.
      {"negative read", {-3}, {}, 0, 0, 0, nullptr},
      {"negative read, overrun", {-3}, {}, CE_OVERRUN, 0, 0, "COM ERROR! Device I/O error"},
      {"negative read, flush fails", {-3}, {0, -1}, 0, 0, ERR_DEVICE_FAULT, nullptr},
      {"nothing read, overflow", {0}, {}, CE_RXOVER, 1, 0, "COM ERROR! Buffer overflow"},
      {"nothing read, flush fails", {0}, {-1, 0}, 0, 1, 0, nullptr},
      {"nothing read, last flush fails", {0}, {0, -1}, 0, 0, ERR_DEVICE_FAULT, nullptr},
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ClearCapturedMessageBoxes();
    script->ClearCalls();
    // Bytes are waiting in every row, so the empty text checked below shows that none of them
    // slipped through.
    script->received = "abc";
    script->readResults = c.readResults;
    script->flushResults = c.flushResults;
    script->errorBits = c.errorBits;
    EXPECT_EQ(port->Read(), c.ok);
    EXPECT_TRUE(port->ReceivedText().IsEmpty());
    // Index 0 is the read itself, so the check must follow it directly.
    EXPECT_EQ(script->calls[1], "GetCommError 0");
    EXPECT_EQ(port->TakeError(), c.code);
    if (c.message != nullptr) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
    }
  }
}

TEST_F(ScriptedPortTest, AOneCharacterWriteLeavesItsCountAsTheResult) {
  OpenPort();
  EXPECT_EQ(port->Write("I"), 1);
  EXPECT_EQ(script->calls, Calls{"WriteComm 0 1"});
  EXPECT_EQ(script->written, "I");
  EXPECT_STREQ(port->TransmitText().Text(), "I");
  // Counts and error codes share this value, so a number other than 0 is no sign of failure; the
  // return value of the write has to tell. The second call gives 0 because the first one reset it.
  EXPECT_EQ(port->TakeError(), 1);
  EXPECT_EQ(port->TakeError(), 0);
}

TEST_F(ScriptedPortTest, WriteResults) {
  struct Case {
    std::int16_t writeResult;
    UINT errorBits;
    std::int16_t ok;
    std::int16_t code;
    const char* message;
  };
  // A count of 0 still passes as success. A negative result fails the write, but the flushes of
  // the check that follows succeed and overwrite the code, so the caller sees a failure with code
  // 0 and the reason, if there is one, appears just in the box.
  const Case cases[] = {
      {3, 0, 1, 3, nullptr},
      {0, 0, 1, 0, nullptr},
      {-1, CE_TXFULL, 0, 0, "COM ERROR! Buffer overflow"},
      {-2, 0, 0, 0, nullptr},
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writeResult);
    platform::ClearCapturedMessageBoxes();
    script->writeResults = {c.writeResult};
    script->errorBits = c.errorBits;
    EXPECT_EQ(port->Write("R 0"), c.ok);
    EXPECT_EQ(port->TakeError(), c.code);
    if (c.message != nullptr) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
    }
  }
}

TEST_F(ScriptedPortTest, CloseAndDestructionRelease) {
  OpenPort();
  script->closeResult = 7;
  // The driver's result is handed through as it is, and the port forgets the device even when that
  // result is not 0.
  EXPECT_EQ(port->Close(), 7);
  EXPECT_EQ(port->DeviceId(), SerialPort::kNoDevice);
  EXPECT_FALSE(script->isOpen);

  OpenPort();
  // No Close comes before this, so the recorded CloseComm must be the destructor's.
  port.reset();
  EXPECT_FALSE(script->isOpen);
  EXPECT_EQ(script->calls.back(), "CloseComm 0");
}

TEST_F(ScriptedPortTest, OperationsWithoutADeviceFail) {
  // Never opened: the driver refuses the calls, nothing hangs or crashes.
  // Its error bits for an unknown device are a mode error, which the
  // line-error checks of the failed read and write show.
  EXPECT_EQ(port->Read(), 0);
  EXPECT_EQ(port->TakeError(), ERR_DEVICE_FAULT);
  EXPECT_EQ(port->Write("G"), 0);
  EXPECT_EQ(port->TakeError(), ERR_DEVICE_FAULT);
  // The flush fails without a box: the two messages expected at the end belong to the read and the
  // write above.
  EXPECT_EQ(port->Flush(1), 0);
  EXPECT_EQ(port->PollEvents(), PortEvent::None);
  EXPECT_LT(port->Close(), 0);
  // The port holds no valid device id, so none of these calls reached the script attached to COM1.
  EXPECT_TRUE(script->calls.empty());
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"COM ERROR! Device fault", "COM ERROR! Device fault"}));
}

}  // namespace
