// The engine of one control window: runs one Initialize or Download with the
// reader at a time, as a state machine that the window steps on every tick of
// its timer 1, on every line feed the serial port reports, and once when an
// exchange is started. Each step runs exactly one state handler, which sends
// a command, judges a reply or does local work, then chooses the next state
// and the timer period.
//
// The talking states follow the exchange table (ExchangeTable.cpp) and the
// status they show the status table (StatusTable.cpp). The session works for
// its owner (SessionOwner.h): it reads the owner's settings, writes the
// values of the next event there, and notifies the window's parent
// synchronously with WM_COMMAND (0x402 a value is ready, 0x403 the exchange
// ended, 0x404 it failed).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "datetime/DateTime.h"
#include "engine/ExchangeProgress.h"
#include "engine/ExchangeRow.h"
#include "engine/SessionOwner.h"
#include "engine/SessionState.h"
#include "engine/StartMode.h"
#include "engine/StatusRow.h"
#include "engine/TimingProfile.h"
#include "files/DiskFile.h"
#include "files/ProgramList.h"
#include "platform/base/WinTypes.h"
#include "serial/SerialPort.h"
#include "text/DynString.h"

class ReaderSession {
 public:
  // The window's timer that steps the session: its ticks are the steps with
  // fromTimer 1.
  static constexpr UINT kTimerId = 1;

  // The owner outlives the session.
  explicit ReaderSession(SessionOwner& owner);
  ~ReaderSession();
  ReaderSession(const ReaderSession&) = delete;
  ReaderSession& operator=(const ReaderSession&) = delete;

  // Runs the handler of the current state. fromTimer is 1 for a tick of
  // timer 1, 0 for a line feed or for the start of an exchange.
  void Step(HWND window, std::int16_t fromTimer);

  const DynString& StatusText() const { return statusText_; }
  std::int16_t Percent() const { return percent_; }
  // What the exchange has done so far; kept until the next one starts.
  const ExchangeProgress& Progress() const { return progress_; }
  // The host's first `records` records of this exchange are durably stored:
  // with the reset hold, the reader's memory is changed only once every
  // record delivered is.
  void DeclareRecordsSafe(std::uint32_t records) { recordsSafe_ = records; }

  // Also called by the window to stop a running exchange: Finish ends it at
  // once; SendRestart restarts the reader and lets states 30 and 31 end it.
  void Finish(HWND window);
  void SendRestart(HWND window);
  // Called by the window after the port's line-error check: when the check
  // found the device gone (its flushes failed with a device fault), a running
  // exchange ends now with that code instead of repeating its command into a
  // dead line until the allowance runs out.
  void EndIfDeviceGone(HWND window);

  // After a port notification: what the port has seen (a line feed steps
  // the session, a line error may end it).
  PortEvent PollPort();

  // ---- what tests, the benchmark rig and the fuzzer read ----
  std::uint16_t State() const { return state_; }
  // How many steps have run since the session was made: a rig that watches
  // the window's messages tells by it whether one of them stepped the
  // session.
  std::uint32_t StepsRun() const { return stepsRun_; }
  // Sends of the current command since the last valid reply.
  std::uint16_t Retries() const { return retries_; }
  // The last command, with the CR LF it went out with.
  const DynString& Command() const { return command_; }
  std::uint16_t TimeoutMs() const { return timeoutMs_; }
  std::int16_t ProgramRemaining() const { return programRemaining_; }
  // Record data read but not yet split, and the record being assembled.
  const DynString& UnsplitRecordData() const { return recordBuffer_; }
  const DynString& RecordInProgress() const { return currentRecord_; }
  const SerialPort& Port() const { return *port_; }

  // ---- and what they set ----
  // The next step runs the handler of `state_`, with the allowance of a
  // command that has not been sent yet.
  void JumpTo(std::uint16_t next);
  // The status as a step would leave it (for the status display's tests).
  void ShowProgress(std::int16_t newPercent, const char* text);
  // The record phase on its own: `bytes` of record data are announced, with
  // nothing read or split yet; HandOverRecordData then gives them as block
  // reads would (hex digits), and the next steps split and report them.
  void ExpectRecordData(std::int16_t bytes);
  void HandOverRecordData(const DynString& hex);
  // The timing of the running exchange (the owner's choice at its start,
  // Classic from its first missing or bad reply on).
  TimingProfile Timing() const { return timing_; }
  // The size of the record reads from the next one on (for measuring which
  // size the fast profile reads fastest), 1 to 0x42 bytes, the largest read
  // the exchange makes.
  void SetBlockBytes(std::int16_t bytes) { blockSize_ = std::clamp<std::int16_t>(bytes, 1, 0x42); }

 private:
  // ---- the exchange table (ExchangeTable.cpp) ----
  static const ExchangeRow kExchanges[];
  static const LocalPeriods kLocalPeriods;
  static const LocalPeriods kFastLocalPeriods;
  // Record memory is read in blocks of 32 bytes; the fast profile reads 64
  // (0x40), which, like 32, divides a page, so no read crosses one.
  static constexpr std::int16_t kClassicBlockBytes = 32;
  static constexpr std::int16_t kFastBlockBytes = 0x40;
  // The periods of the running exchange's timing.
  const LocalPeriods& Local() const { return timing_ == TimingProfile::Fast ? kFastLocalPeriods : kLocalPeriods; }
  std::uint16_t FollowOnMs(const ExchangeRow& row) const {
    return timing_ == TimingProfile::Fast ? row.periods.fastFollowOnMs : row.periods.followOnMs;
  }
  // The rest of the exchange runs on the classic periods, and on the
  // classic block size from the next block read on.
  void FallBackToClassic();
  // The row whose sending (or waiting) state is `s`, or nullptr.
  static const ExchangeRow* SendingRow(std::uint16_t s);
  static const ExchangeRow* WaitingRow(std::uint16_t s);
  static const ExchangeRow& RowOf(std::uint16_t sendState);

  // ---- the send and wait steps (SendAndWait.cpp) ----
  // Makes the row's command (not a Local one) and sends it.
  void Send(HWND window, const ExchangeRow& row);
  // The waiting state's handler: the wait step, then the row's work after a
  // valid reply.
  void Await(HWND window, std::int16_t fromTimer, const ExchangeRow& row);
  // Appends CR LF to the command and writes it one character at a time,
  // pausing about 1 ms before each.
  void SendCommand();
  // False after a port failure, with the error end set.
  bool ReadReply();
  // The reset hold, before a row that changes the reader's memory: true
  // while the session waits there (polling on its timer) for the host to
  // declare every record delivered safe.
  bool HoldsBefore(HWND window);
  // The send step: sends `command_` and waits in the row's waiting state.
  void SendAndWait(HWND window, const ExchangeRow& row);
  // The wait step; true when a valid reply moved the session on.
  bool AwaitReply(HWND window, std::int16_t fromTimer, const ExchangeRow& row);
  std::uint16_t NextAfter(const ExchangeRow& row) const;
  // Restarts timer 1 of the window with a new period (0: just kills it).
  void ArmTimer(HWND window, std::uint16_t periodMs);
  void Pause() const;

  // ---- local work (ReaderSession.cpp) ----
  void Start(HWND window);
  void UpdateStatus();
  // The three flags the session keeps of the control's settings (vLoadProgram,
  // vShowStatus, vShowErrors), taken at the start and at every progress step.
  void TakeFlags(const SessionSettings& control);
  void Reset();
  void ErrorEnd(HWND window);
  // Sends WM_COMMAND with the code to the window's parent and returns when
  // the host has raised the event.
  static void Notify(HWND window, std::uint16_t code);

  // ---- the record download (RecordDownload.cpp) ----
  void SendBlockRequest(HWND window);
  void SplitRecords(HWND window);
  void EmitRecord(HWND window);
  void TakeCount(HWND window);
  void ReportClock(HWND window);
  void TakeMap(HWND window);
  void TakeBlock(HWND window);
  // The data of a valid read reply: between its head and its tail.
  DynString ReplyData() const;

  // ---- the exchanges every session has (ReaderExchanges.cpp) ----
  DynString UnlockCommand() const;
  DynString MapResetCommand() const;
  DynString ClockDigits() const;
  DynString ReaderIdDigits() const;
  void SendProgramLine(HWND window);
  void NextProgramLine(HWND window);
  // After the checksum read: the map reset command built from dataMap_ (the
  // map the session read): map byte 0 becomes 40, every other entry that
  // read 40 becomes 00, and the count becomes 0.
  void PrepareMapReset(HWND window);
  // The map reset's valid reply: the reader's record store is a new one.
  void AcknowledgeStoreReset(HWND window);
  // The identity read's valid reply: the reader's own ID, 4 bytes.
  void TakeIdentity(HWND window);

  // A number as the reader's commands carry it: upper-case hex digits,
  // padded with 0 to width (addresses 4, byte counts 2, reader IDs 8).
  static DynString HexDigits(std::uint32_t value, std::uint16_t width);
  // "R aaaa.nn" (verb R) or "W aaaa.nn:" (verb W).
  static DynString AddressedCommand(char verb, std::uint16_t address, std::uint16_t bytes);

  // ---- fields ----
  SessionOwner& owner_;
  std::unique_ptr<SerialPort> port_;
  std::uint16_t state_ = SessionState::Idle;
  StartMode mode_ = StartMode::None;
  std::uint16_t readerId_ = 0;
  std::int16_t portNumber_ = 1;
  DateTime readerClock_;  // the reader's clock once a Download has read it
  std::int16_t loadProgram_ = 1;
  DiskFile programFile_;
  std::int16_t showStatus_ = 1;
  DynString recordBuffer_;          // hex digits of record memory read but not yet split
  DynString dataMap_;               // the data map as hex digits; later the map reset command
  std::int16_t dataTotal_ = 0;      // record data bytes the reader holds
  std::int16_t dataRemaining_ = 0;  // record data bytes still to read
  std::int16_t blockSize_ = kClassicBlockBytes;
  TimingProfile timing_ = TimingProfile::Classic;
  std::uint16_t blockAddress_ = 0;
  std::int16_t mapPosition_ = 1;  // 1-based position in dataMap of the current page's entry
  DynString currentRecord_;       // hex digits of the record being assembled
  DynString reply_;
  DynString command_;
  std::uint16_t timeoutMs_ = 65000;
  std::uint16_t retries_ = 0;  // sends of the current command since the last valid reply
  std::int16_t percent_ = 0;
  DynString statusText_;
  std::int16_t programIndex_ = 0;
  ProgramList program_;                // the lines, the count taken from a file, the byte total
  std::int16_t programRemaining_ = 0;  // bytes of program lines not yet sent
  DynString programFileName_;
  std::int16_t showErrors_ = 1;
  std::int16_t errorCode_ = 0;
  // Set when the system refused the timer: the error end then runs at once,
  // since no tick would ever bring it.
  bool timerRefused_ = false;
  std::uint32_t stepsRun_ = 0;
  // The exchange's progress for the host, and its two options (the owner's
  // choice at the start).
  ExchangeProgress progress_;
  bool resetHold_ = false;
  bool readIdentity_ = false;
  std::uint32_t recordsSafe_ = 0;  // the host's records of this exchange it has stored
  bool holdPassed_ = false;        // the reset hold let the first memory change through
};
