// The session's life: construction, reset, the start, the dispatcher, the
// status line, the two ends and the notifications.
#include "engine/ReaderSession.h"

#include <algorithm>
#include <cmath>

#include "control/ControlInstance.h"
#include "platform/user/User.h"
#include "serial/ErrorCodes.h"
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

ControlInstance& ControlOf(HWND window) {
  if (ControlInstance* control = ControlInstanceOf(window)) return *control;
  static ControlInstance none;
  return none;
}

ReaderSession::ReaderSession()
    : port(std::make_unique<SerialPort>(1, kBaudRate, "n", kDataBits, kStopBits, kQueueSize, kQueueSize)),
      readerClock(0) {
  clockReadsPerSecond = Calibrate();
  Reset();
}

ReaderSession::~ReaderSession() = default;

void ReaderSession::Reset() {
  readerId = 0;
  timeoutMs = 65000;
  tickMs = 1000;
  portNumber = 1;
  state = SessionState::Idle;
  showErrors = 1;
  blockSize = 32;
  clockReadsPerMs = clockReadsPerSecond / 1000;
  errorCode = 0;
  loadProgram = 1;
  showStatus = 1;
  percent = 0;
  statusText.Assign("Idle");
  programFileName.Clear();
  timerRefused = false;
}

void ReaderSession::Step(HWND window, std::int16_t fromTimer) {
  using namespace SessionState;
  switch (state) {
    case Idle: Start(window); break;  // fromTimer is not used
    case SessionState::SendUnlock: SendUnlock(window); break;
    case SessionState::AwaitUnlock: AwaitUnlock(window, fromTimer); break;
    case SessionState::SendCountRequest: SendCountRequest(window); break;
    case SessionState::AwaitCount: AwaitCount(window, fromTimer); break;
    case SessionState::SendClockRequest: SendClockRequest(window); break;
    case SessionState::AwaitClock: AwaitClock(window, fromTimer); break;
    case SessionState::SendMapRequest: SendMapRequest(window); break;
    case SessionState::AwaitMap: AwaitMap(window, fromTimer); break;
    case SessionState::SendBlockRequest: SendBlockRequest(window); break;
    case SessionState::AwaitBlock: AwaitBlock(window, fromTimer); break;
    case SessionState::SplitRecords: SplitRecords(window); break;
    case SessionState::EmitRecord: EmitRecord(window); break;
    case SessionState::SendChecksumRequest: SendChecksumRequest(window); break;
    case SessionState::AwaitChecksum: AwaitChecksum(window, fromTimer); break;
    case SessionState::SendZ: SendZ(window); break;
    case SessionState::AwaitZ: AwaitZ(window, fromTimer); break;
    case SessionState::SendMapReset: SendMapReset(window); break;
    case SessionState::AwaitMapReset: AwaitMapReset(window, fromTimer); break;
    case SessionState::SendChecksumClear: SendChecksumClear(window); break;
    case SessionState::AwaitChecksumClear: AwaitChecksumClear(window, fromTimer); break;
    case SessionState::SendProgramLine: SendProgramLine(window); break;
    case SessionState::AwaitProgramLine: AwaitProgramLine(window, fromTimer); break;
    case SessionState::SendClock: SendClock(window); break;
    case SessionState::AwaitClockSet: AwaitClockSet(window, fromTimer); break;
    case SessionState::SendReaderId: SendReaderId(window); break;
    case SessionState::AwaitReaderId: AwaitReaderId(window, fromTimer); break;
    case SessionState::SendRestart: SendRestart(window); break;
    case SessionState::AwaitRestart: AwaitRestart(window, fromTimer); break;
    case SessionState::Finish: Finish(window); break;
    case SessionState::ErrorEnd: ErrorEnd(window); break;
    default: break;  // 27, 28 and 32-49 are not states
  }
  // A refused timer brings no tick, so the error end runs now.
  if (timerRefused) {
    timerRefused = false;
    state = SessionState::ErrorEnd;
    ErrorEnd(window);
  }
}

void ReaderSession::Start(HWND window) {
  ControlInstance& control = ControlOf(window);
  Reset();
  mode = control.startMode;
  if (mode == 0) return;
  control.recordText.Clear();
  control.errorCode = 0;
  // Nothing of an earlier exchange is carried into this one: unfinished
  // record data of a Download that was stopped or failed, and the map that
  // an Initialize would otherwise build its map reset from.
  recordBuffer.Clear();
  currentRecord.Clear();
  dataMap.Clear();
  loadProgram = Flag(control.loadProgram);
  showStatus = Flag(control.showStatus);
  showErrors = Flag(control.showErrors);
  readerId = static_cast<std::uint16_t>(control.readerId);

  programFileName.Assign(control.programFileName);
  programIndex = 0;
  programRemaining = 0;
  if (!PrepareProgramList(programFileName, programFile, program)) {
    errorCode = ERR_PROGRAM_FILE;
    state = SessionState::ErrorEnd;
    ArmTimer(window, 300);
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
    ArmTimer(window, 300);
    return;
  }

  if (port->Open(window)) {
    UpdateStatus(window);
    state = SessionState::SendUnlock;
    retries = 0;
    ArmTimer(window, 500);
  } else {
    errorCode = port->TakeError();
    state = SessionState::ErrorEnd;
    ArmTimer(window, 700);
  }
}

void ReaderSession::UpdateStatus(HWND window) {
  const ControlInstance& control = ControlOf(window);
  loadProgram = Flag(control.loadProgram);
  showStatus = Flag(control.showStatus);
  showErrors = Flag(control.showErrors);

  using namespace SessionState;
  switch (state) {
    case Idle:
      statusText.Assign("Open comm");
      percent = 0;
      break;
    case SessionState::SendUnlock: statusText.Assign("Unlock reader"); break;
    case SessionState::AwaitUnlock:
    case SessionState::AwaitClock:
    case SessionState::AwaitMapReset:
    case SessionState::AwaitChecksumClear:
    case SessionState::AwaitClockSet:
    case SessionState::AwaitReaderId:
    case SessionState::AwaitRestart: percent += 2; break;
    case SessionState::SendClockRequest: statusText.Assign("Request time"); break;
    case SessionState::SendMapRequest: statusText.Assign("Request datamap"); break;
    case SessionState::AwaitMap: percent += 4; break;
    case SessionState::SendBlockRequest: statusText.Assign("Request records"); break;
    case SessionState::AwaitBlock: {
      // Runs before the block's bytes are taken off dataRemaining; the
      // product is formed first so that a whole result stays whole.
      const double done = 60.0 - 60.0 * dataRemaining / dataTotal + 1.0;
      const auto p = static_cast<std::int16_t>(std::trunc(done) + 8);
      if (p >= percent) percent = p;
      percent = std::min<std::int16_t>(percent, 69);
      break;
    }
    case SessionState::SendMapReset:
      statusText.Assign("Send reset");
      percent = std::max<std::int16_t>(percent, 68);
      break;
    case SessionState::SendChecksumClear: statusText.Assign("Clearing checksum"); break;
    case SessionState::SendProgramLine:
      if (programFileName.IsEmpty()) {
        statusText.Assign("Loading program");
      } else {
        statusText.Assign("Load ");
        statusText.Append(programFileName);
      }
      break;
    case SessionState::AwaitProgramLine: {
      // A program whose lines all have a byte count of 0 counts as loaded.
      const double left = program.total > 0 ? 22.0 * programRemaining / program.total : 0.0;
      const auto p = static_cast<std::int16_t>(std::trunc(22.0 - left + 1.0) + 72);
      if (p >= percent) percent = p;
      percent = std::min<std::int16_t>(percent, 95);
      break;
    }
    case SessionState::SendClock:
      statusText.Assign("Send time");
      percent = std::max<std::int16_t>(percent, 94);
      break;
    case SessionState::SendReaderId: statusText.Assign("Send reader ID"); break;
    case SessionState::SendRestart: statusText.Assign("Restart reader"); break;
    default: break;
  }
  if (percent > 100) percent = 100;
  if (showStatus == 0) statusText.Clear();
}

void ReaderSession::Finish(HWND window) {
  KillTimer(window, 1);
  port->Close();
  ControlOf(window).startMode = 0;
  percent = 100;
  statusText.Assign("Idle");
  state = SessionState::Idle;
  Notify(window, kNotifyEnd);
}

void ReaderSession::ErrorEnd(HWND window) {
  ControlInstance& control = ControlOf(window);
  KillTimer(window, 1);
  control.errorCode = errorCode;
  control.startMode = 0;
  port->Close();
  if (showErrors != 0) {
    if (errorCode == 0) errorCode = port->TakeError();
    ShowSessionError(errorCode);
  }
  percent = 0;
  statusText.Assign("Error");
  state = SessionState::Idle;
  Notify(window, kNotifyError);
  Notify(window, kNotifyEnd);
}

void ReaderSession::Notify(HWND window, std::uint16_t code) {
  SendMessage(GetParent(window), WM_COMMAND, GetWindowWord(window, GWW_ID), MAKELPARAM(window, code));
}
