// The session's life: construction, reset, the start, the dispatcher, the
// status line, the two ends and the notifications.
#include "engine/ReaderSession.h"

#include <algorithm>
#include <cmath>

#include "control/OrvikControl.h"
#include "platform/user/User.h"
#include "serial/ErrorMessages.h"

namespace {

// The reader's line: 1200 bit/s, no parity, 8 data bits, 2 stop bits, and
// queues that hold the longest reply many times over.
constexpr std::uint16_t kBaudRate = 1200;
constexpr std::uint16_t kDataBits = 8;
constexpr std::uint16_t kStopBits = 2;
constexpr std::uint16_t kQueueSize = 512;

// The largest time-out the 16-bit millisecond field holds, and the smallest
// the session allows.
constexpr std::uint32_t kLongestTimeoutMs = 65535;
constexpr std::uint16_t kShortestTimeoutMs = 5000;

constexpr std::int32_t kLargestReaderId = 65535;

std::int16_t Flag(std::int16_t value) { return value != 0 ? 1 : 0; }

}  // namespace

ReaderSession::ReaderSession(SessionOwner& owner)
    : owner_(owner),
      port(std::make_unique<SerialPort>(1, kBaudRate, "n", kDataBits, kStopBits, kQueueSize, kQueueSize)),
      readerClock(0) {
  Reset();
}

ReaderSession::~ReaderSession() = default;

void ReaderSession::Reset() {
  readerId = 0;
  timeoutMs = 65000;
  portNumber = 1;
  state = SessionState::Idle;
  showErrors = 1;
  blockSize = kClassicBlockBytes;
  timing = TimingProfile::Classic;
  errorCode = 0;
  loadProgram = 1;
  showStatus = 1;
  percent = 0;
  statusText.Assign("Idle");
  programFileName.Clear();
  timerRefused = false;
}

void ReaderSession::Step(HWND window, std::int16_t fromTimer) {
  ++stepsRun;
  // Every talking state runs from its row of the exchange table. Seven have
  // handlers of their own: the start and the two ends, the two local states
  // of the record phase (splitting, reporting), and the two sending states
  // whose command depends on where the exchange stands (the next block or a
  // page skipped, the next program line or none left); their rows give
  // their periods, retry limits and waiting states all the same.
  switch (state) {
    case SessionState::Idle: Start(window); break;  // fromTimer is not used
    case SessionState::SendBlockRequest: SendBlockRequest(window); break;
    case SessionState::SplitRecords: SplitRecords(window); break;
    case SessionState::EmitRecord: EmitRecord(window); break;
    case SessionState::SendProgramLine: SendProgramLine(window); break;
    case SessionState::Finish: Finish(window); break;
    case SessionState::ErrorEnd: ErrorEnd(window); break;
    default:
      if (const ExchangeRow* row = SendingRow(state)) {
        Send(window, *row);
      } else if (const ExchangeRow* row = WaitingRow(state)) {
        Await(window, fromTimer, *row);
      }
      break;  // 32-49 are not states
  }
  // A refused timer brings no tick, so the error end runs now.
  if (timerRefused) {
    timerRefused = false;
    state = SessionState::ErrorEnd;
    ErrorEnd(window);
  }
}

void ReaderSession::Start(HWND window) {
  const SessionSettings& control = owner_.Settings();
  Reset();
  mode = static_cast<StartMode>(control.startMode);
  if (mode == StartMode::None) return;
  progress = ExchangeProgress{};
  resetHold = control.resetHold;
  readIdentity = control.readIdentity;
  recordsSafe = 0;
  holdPassed = false;
  owner_.Event().recordText.Clear();
  owner_.Event().errorCode = 0;
  // Nothing of an earlier exchange is carried into this one: unfinished
  // record data of a Download that was stopped or failed, and an earlier
  // map (every exchange reads the reader's own map before its reset).
  recordBuffer.Clear();
  currentRecord.Clear();
  dataMap.Clear();
  TakeFlags(control);
  readerId = static_cast<std::uint16_t>(control.readerId);
  timing = control.timingProfile == TimingProfile::Fast ? TimingProfile::Fast : TimingProfile::Classic;
  blockSize = timing == TimingProfile::Fast ? kFastBlockBytes : kClassicBlockBytes;

  programFileName.Assign(control.programFileName);
  programIndex = 0;
  programRemaining = 0;
  if (!PrepareProgramList(programFileName, programFile, program)) {
    errorCode = ERR_PROGRAM_FILE;
    state = SessionState::ErrorEnd;
    ArmTimer(window, kLocalPeriods.startFailureMs);
    return;
  }
  programIndex = 0;
  programRemaining = program.total;

  // vTimeOut in seconds; a value too large for the 16-bit field holds its
  // largest value rather than wrapping to a shorter time-out.
  timeoutMs = static_cast<std::uint16_t>(
      std::min<std::uint32_t>(static_cast<std::uint32_t>(control.timeOutSeconds) * 1000, kLongestTimeoutMs));
  portNumber = control.portNumber == 0 ? 1 : static_cast<std::int16_t>(control.portNumber);
  port->SetPortNumber(static_cast<std::uint16_t>(portNumber));
  if (timeoutMs < kShortestTimeoutMs) timeoutMs = kShortestTimeoutMs;

  if (control.readerId < 0 || control.readerId > kLargestReaderId) {
    errorCode = ERR_WAND_ID;
    state = SessionState::ErrorEnd;
    ArmTimer(window, kLocalPeriods.startFailureMs);
    return;
  }

  if (port->Open(window)) {
    UpdateStatus();
    state = SessionState::SendUnlock;
    retries = 0;
    ArmTimer(window, kLocalPeriods.openedMs);
  } else {
    errorCode = port->TakeError();
    state = SessionState::ErrorEnd;
    ArmTimer(window, kLocalPeriods.portFailureMs);
  }
}

void ReaderSession::TakeFlags(const SessionSettings& control) {
  loadProgram = Flag(control.loadProgram);
  showStatus = Flag(control.showStatus);
  showErrors = Flag(control.showErrors);
}

void ReaderSession::UpdateStatus() {
  // A flag changed during the exchange applies from this step on.
  TakeFlags(owner_.Settings());

  if (const StatusRow* row = StatusRowOf(state)) {
    if (row->text != nullptr) statusText.Assign(row->text);
    switch (row->change) {
      case StatusRow::Change::Keep: break;
      case StatusRow::Change::Set: percent = row->amount; break;
      case StatusRow::Change::Add: percent = static_cast<std::int16_t>(percent + row->amount); break;
      case StatusRow::Change::AtLeast: percent = std::max(percent, row->amount); break;
      case StatusRow::Change::Records: {
        // Runs before the block's bytes are taken off dataRemaining; the
        // product is formed first so that a whole result stays whole.
        const double done = kRecordSpan - kRecordSpan * dataRemaining / dataTotal + kShareLead;
        const auto p = static_cast<std::int16_t>(std::trunc(done) + kRecordBase);
        if (p >= percent) percent = p;
        percent = std::min(percent, kRecordCeiling);
        break;
      }
      case StatusRow::Change::Program: {
        // A program whose lines all have a byte count of 0 counts as loaded.
        const double left = program.total > 0 ? kProgramSpan * programRemaining / program.total : 0.0;
        const auto p = static_cast<std::int16_t>(std::trunc(kProgramSpan - left + kShareLead) + kProgramBase);
        if (p >= percent) percent = p;
        percent = std::min(percent, kProgramCeiling);
        break;
      }
    }
  }
  if (state == SessionState::SendProgramLine) {
    if (programFileName.IsEmpty()) {
      statusText.Assign("Loading program");
    } else {
      statusText.Assign("Load ");
      statusText.Append(programFileName);
    }
  }
  if (percent > kFullPercent) percent = kFullPercent;
  if (showStatus == 0) statusText.Clear();
}

void ReaderSession::Finish(HWND window) {
  KillTimer(window, kTimerId);
  port->Close();
  owner_.ExchangeEnded();
  percent = kFullPercent;
  statusText.Assign("Idle");
  state = SessionState::Idle;
  progress.holding = false;
  Notify(window, kNotifyEnd);
}

void ReaderSession::ErrorEnd(HWND window) {
  KillTimer(window, kTimerId);
  // The host's ComError carries the session's own code, copied here before
  // the message below may fill a code of 0 with the port's pending one: a
  // session that failed without a code of its own (a port read whose line
  // check already reported and cleared its error) reports 0 to the host,
  // while the box shows what the port still held.
  owner_.Event().errorCode = errorCode;
  owner_.ExchangeEnded();
  port->Close();
  if (showErrors != 0) {
    if (errorCode == 0) errorCode = port->TakeError();
    ShowSessionError(errorCode);
  }
  percent = 0;
  statusText.Assign("Error");
  state = SessionState::Idle;
  progress.holding = false;
  Notify(window, kNotifyError);
  Notify(window, kNotifyEnd);
}

void ReaderSession::Notify(HWND window, std::uint16_t code) {
  SendMessage(GetParent(window), WM_COMMAND, GetWindowWord(window, GWW_ID), MAKELPARAM(window, code));
}

void ReaderSession::JumpTo(std::uint16_t next) {
  state = next;
  retries = 0;
}

void ReaderSession::ShowProgress(std::int16_t newPercent, const char* text) {
  percent = newPercent;
  statusText.Assign(text);
}
