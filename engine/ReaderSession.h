// The engine of one control window: runs one Initialize or Download with the
// reader at a time, as a state machine that the window steps on every tick of
// its timer 1, on every line feed the serial port reports, and once when an
// exchange is started. Each step runs exactly one state handler, which sends
// a command, judges a reply or does local work, then chooses the next state
// and the timer period.
//
// The session knows only its window: it reads its settings from the window's
// ControlInstance (window long 0), writes the values of the next event there,
// and notifies the window's parent synchronously with WM_COMMAND (0x402 a
// value is ready, 0x403 the exchange ended, 0x404 it failed).
#pragma once

#include <cstdint>
#include <memory>

#include "datetime/DateTime.h"
#include "engine/SessionState.h"
#include "files/DiskFile.h"
#include "files/ProgramList.h"
#include "platform/base/WinTypes.h"
#include "serial/SerialPort.h"
#include "text/DynString.h"

struct ControlInstance;

class ReaderSession {
 public:
  ReaderSession();
  ~ReaderSession();
  ReaderSession(const ReaderSession&) = delete;
  ReaderSession& operator=(const ReaderSession&) = delete;

  // Runs the handler of the current state. fromTimer is 1 for a tick of
  // timer 1, 0 for a line feed or for the start of an exchange.
  void Step(HWND window, std::int16_t fromTimer);

  const DynString& StatusText() const { return statusText; }
  std::int16_t Percent() const { return percent; }

  // Also called by the window to stop a running exchange: Finish ends it at
  // once; SendRestart restarts the reader and lets states 30 and 31 end it.
  void Finish(HWND window);
  void SendRestart(HWND window);
  // Called by the window after the port's line-error check: when the check
  // found the device gone (its flushes failed with a device fault), a running
  // exchange ends now with that code instead of repeating its command into a
  // dead line until the allowance runs out.
  void EndIfDeviceGone(HWND window);

  // The status text and percentage for the current state (a sending state
  // from a send step, a waiting state from a valid reply).
  void UpdateStatus(HWND window);
  void Reset();

  // ---- the send and wait steps ----
  // Appends CR LF to the command and writes it one character at a time,
  // pausing about 1 ms before each.
  void SendCommand();
  // False after a port failure, with the error end set.
  bool ReadReply();
  void SendAndWait(HWND window, std::uint16_t next, std::uint16_t periodMs, std::uint16_t maxRetries);
  // True when a valid reply moved the session on.
  bool AwaitReply(HWND window, std::int16_t fromTimer, std::uint16_t next, std::uint16_t resend,
                  std::uint16_t periodMs);
  // Restarts timer 1 of the window with a new period (0: just kills it).
  void ArmTimer(HWND window, std::uint16_t periodMs);
  static std::uint32_t Calibrate();
  void Pause() const;

  // ---- fields ----
  std::unique_ptr<SerialPort> port;
  std::uint16_t state = SessionState::Idle;
  std::int16_t nextState = 0;  // entered after a valid reply
  std::int16_t resendState = 0;  // returned to when no valid reply comes
  std::int16_t mode = 0;  // 1 Initialize, 2 Download
  std::uint16_t readerId = 0;
  std::int16_t portNumber = 1;
  DateTime readerClock;  // the reader's clock once a Download has read it
  std::int16_t loadProgram = 1;
  DiskFile programFile;
  std::int16_t showStatus = 1;
  std::uint32_t clockReadsPerSecond = 0;
  std::uint32_t clockReadsPerMs = 0;
  DynString recordBuffer;  // hex digits of record memory read but not yet split
  DynString dataMap;  // the data map as hex digits; later the map reset command
  std::int16_t dataTotal = 0;  // record data bytes the reader holds
  std::int16_t dataRemaining = 0;  // record data bytes still to read
  std::int16_t blockSize = 32;
  std::uint16_t blockAddress = 0;
  std::int16_t mapPosition = 1;  // 1-based position in dataMap of the current page's entry
  DynString currentRecord;  // hex digits of the record being assembled
  DynString reply;
  DynString command;
  std::uint16_t timeoutMs = 65000;
  std::uint16_t retries = 0;  // sends of the current command since the last valid reply
  std::uint16_t tickMs = 1000;
  std::int16_t percent = 0;
  DynString statusText;
  std::int16_t programIndex = 0;
  ProgramList program;  // the lines, the count taken from a file, the byte total
  std::int16_t programRemaining = 0;  // bytes of program lines not yet sent
  DynString programFileName;
  std::int16_t showErrors = 1;
  std::int16_t errorCode = 0;
  // Set when the system refused the timer: the error end then runs at once,
  // since no tick would ever bring it.
  bool timerRefused = false;

 private:
  // ---- state handlers ----
  void Start(HWND window);
  void SendUnlock(HWND window);
  void AwaitUnlock(HWND window, std::int16_t fromTimer);
  void SendCountRequest(HWND window);
  void AwaitCount(HWND window, std::int16_t fromTimer);
  void SendClockRequest(HWND window);
  void AwaitClock(HWND window, std::int16_t fromTimer);
  void SendMapRequest(HWND window);
  void AwaitMap(HWND window, std::int16_t fromTimer);
  void SendBlockRequest(HWND window);
  void AwaitBlock(HWND window, std::int16_t fromTimer);
  void SplitRecords(HWND window);
  void EmitRecord(HWND window);
  void SendChecksumRequest(HWND window);
  void AwaitChecksum(HWND window, std::int16_t fromTimer);
  void SendZ(HWND window);
  void AwaitZ(HWND window, std::int16_t fromTimer);
  void SendMapReset(HWND window);
  void AwaitMapReset(HWND window, std::int16_t fromTimer);
  void SendChecksumClear(HWND window);
  void AwaitChecksumClear(HWND window, std::int16_t fromTimer);
  void SendProgramLine(HWND window);
  void AwaitProgramLine(HWND window, std::int16_t fromTimer);
  void SendClock(HWND window);
  void AwaitClockSet(HWND window, std::int16_t fromTimer);
  void SendReaderId(HWND window);
  void AwaitReaderId(HWND window, std::int16_t fromTimer);
  void AwaitRestart(HWND window, std::int16_t fromTimer);
  void ErrorEnd(HWND window);

  // The map reset command built from dataMap: map byte 0 becomes 40, every
  // other entry that read 40 becomes 00, and the count becomes 0.
  void BuildMapReset();
  // The data of a valid R reply: characters 11 to (length - 3).
  DynString ReplyData() const;
  // A number as the reader's commands carry it: upper-case hex digits,
  // padded with 0 to width (addresses 4, byte counts 2, reader IDs 8).
  static DynString HexDigits(std::uint32_t value, std::uint16_t width);
  // Sends WM_COMMAND with the code to the window's parent and returns when
  // the host has raised the event.
  static void Notify(HWND window, std::uint16_t code);
};

// The control's record of the window (a shared empty one when the window has
// none, so that a stray step cannot crash).
ControlInstance& ControlOf(HWND window);
