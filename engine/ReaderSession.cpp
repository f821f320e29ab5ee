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
      port_(std::make_unique<SerialPort>(1, kBaudRate, "n", kDataBits, kStopBits, kQueueSize, kQueueSize)),
      readerClock_(0) {
  Reset();
}

ReaderSession::~ReaderSession() = default;

void ReaderSession::Reset() {
  readerId_ = 0;
  timeoutMs_ = 65000;
  portNumber_ = 1;
  state_ = SessionState::Idle;
  showErrors_ = 1;
  blockSize_ = kClassicBlockBytes;
  timing_ = TimingProfile::Classic;
  errorCode_ = 0;
  loadProgram_ = 1;
  showStatus_ = 1;
  percent_ = 0;
  statusText_.Assign("Idle");
  programFileName_.Clear();
  timerRefused_ = false;
}

void ReaderSession::Step(HWND window, std::int16_t fromTimer) {
  ++stepsRun_;
  // Every talking state runs from its row of the exchange table. Seven have
  // handlers of their own: the start and the two ends, the two local states
  // of the record phase (splitting, reporting), and the two sending states
  // whose command depends on where the exchange stands (the next block or a
  // page skipped, the next program line or none left); their rows give
  // their periods, retry limits and waiting states all the same.
  switch (state_) {
    case SessionState::Idle: Start(window); break;  // fromTimer is not used
    case SessionState::SendBlockRequest: SendBlockRequest(window); break;
    case SessionState::SplitRecords: SplitRecords(window); break;
    case SessionState::EmitRecord: EmitRecord(window); break;
    case SessionState::SendProgramLine: SendProgramLine(window); break;
    case SessionState::Finish: Finish(window); break;
    case SessionState::ErrorEnd: ErrorEnd(window); break;
    default:
      if (const ExchangeRow* row = SendingRow(state_)) {
        Send(window, *row);
      } else if (const ExchangeRow* row = WaitingRow(state_)) {
        Await(window, fromTimer, *row);
      }
      break;  // 32-49 are not states
  }
  // A refused timer brings no tick, so the error end runs now.
  if (timerRefused_) {
    timerRefused_ = false;
    state_ = SessionState::ErrorEnd;
    ErrorEnd(window);
  }
}

void ReaderSession::Start(HWND window) {
  const SessionSettings& control = owner_.Settings();
  Reset();
  mode_ = static_cast<StartMode>(control.startMode);
  if (mode_ == StartMode::None) return;
  progress_ = ExchangeProgress{};
  resetHold_ = control.resetHold;
  readIdentity_ = control.readIdentity;
  recordsSafe_ = 0;
  holdPassed_ = false;
  owner_.Event().recordText.Clear();
  owner_.Event().errorCode = 0;
  // Nothing of an earlier exchange is carried into this one: unfinished
  // record data of a Download that was stopped or failed, and an earlier
  // map (every exchange reads the reader's own map before its reset).
  recordBuffer_.Clear();
  currentRecord_.Clear();
  dataMap_.Clear();
  TakeFlags(control);
  readerId_ = static_cast<std::uint16_t>(control.readerId);
  timing_ = control.timingProfile == TimingProfile::Fast ? TimingProfile::Fast : TimingProfile::Classic;
  blockSize_ = timing_ == TimingProfile::Fast ? kFastBlockBytes : kClassicBlockBytes;

  programFileName_.Assign(control.programFileName);
  programIndex_ = 0;
  programRemaining_ = 0;
  if (!PrepareProgramList(programFileName_, programFile_, program_)) {
    errorCode_ = ERR_PROGRAM_FILE;
    state_ = SessionState::ErrorEnd;
    ArmTimer(window, kLocalPeriods.startFailureMs);
    return;
  }
  programIndex_ = 0;
  programRemaining_ = program_.total;

  // vTimeOut in seconds; a value too large for the 16-bit field holds its
  // largest value rather than wrapping to a shorter time-out.
  timeoutMs_ = static_cast<std::uint16_t>(
      std::min<std::uint32_t>(static_cast<std::uint32_t>(control.timeOutSeconds) * 1000, kLongestTimeoutMs));
  portNumber_ = control.portNumber == 0 ? 1 : static_cast<std::int16_t>(control.portNumber);
  port_->SetPortNumber(static_cast<std::uint16_t>(portNumber_));
  if (timeoutMs_ < kShortestTimeoutMs) timeoutMs_ = kShortestTimeoutMs;

  if (control.readerId < 0 || control.readerId > kLargestReaderId) {
    errorCode_ = ERR_WAND_ID;
    state_ = SessionState::ErrorEnd;
    ArmTimer(window, kLocalPeriods.startFailureMs);
    return;
  }

  if (port_->Open(window)) {
    UpdateStatus();
    state_ = SessionState::SendUnlock;
    retries_ = 0;
    ArmTimer(window, kLocalPeriods.openedMs);
  } else {
    errorCode_ = port_->TakeError();
    state_ = SessionState::ErrorEnd;
    ArmTimer(window, kLocalPeriods.portFailureMs);
  }
}

void ReaderSession::TakeFlags(const SessionSettings& control) {
  loadProgram_ = Flag(control.loadProgram);
  showStatus_ = Flag(control.showStatus);
  showErrors_ = Flag(control.showErrors);
}

void ReaderSession::UpdateStatus() {
  // A flag changed during the exchange applies from this step on.
  TakeFlags(owner_.Settings());

  if (const StatusRow* row = StatusRowOf(state_)) {
    if (row->text != nullptr) statusText_.Assign(row->text);
    switch (row->change) {
      case StatusRow::Change::Keep: break;
      case StatusRow::Change::Set: percent_ = row->amount; break;
      case StatusRow::Change::Add: percent_ = static_cast<std::int16_t>(percent_ + row->amount); break;
      case StatusRow::Change::AtLeast: percent_ = std::max(percent_, row->amount); break;
      case StatusRow::Change::Records: {
        // Runs before the block's bytes are taken off dataRemaining_; the
        // product is formed first so that a whole result stays whole.
        const double done = kRecordSpan - kRecordSpan * dataRemaining_ / dataTotal_ + kShareLead;
        const auto p = static_cast<std::int16_t>(std::trunc(done) + kRecordBase);
        if (p >= percent_) percent_ = p;
        percent_ = std::min(percent_, kRecordCeiling);
        break;
      }
      case StatusRow::Change::Program: {
        // A program whose lines all have a byte count of 0 counts as loaded.
        const double left = program_.total > 0 ? kProgramSpan * programRemaining_ / program_.total : 0.0;
        const auto p = static_cast<std::int16_t>(std::trunc(kProgramSpan - left + kShareLead) + kProgramBase);
        if (p >= percent_) percent_ = p;
        percent_ = std::min(percent_, kProgramCeiling);
        break;
      }
    }
  }
  if (state_ == SessionState::SendProgramLine) {
    if (programFileName_.IsEmpty()) {
      statusText_.Assign("Loading program");
    } else {
      statusText_.Assign("Load ");
      statusText_.Append(programFileName_);
    }
  }
  if (percent_ > kFullPercent) percent_ = kFullPercent;
  if (showStatus_ == 0) statusText_.Clear();
}

void ReaderSession::Finish(HWND window) {
  KillTimer(window, kTimerId);
  port_->Close();
  owner_.ExchangeEnded();
  percent_ = kFullPercent;
  statusText_.Assign("Idle");
  state_ = SessionState::Idle;
  progress_.holding = false;
  Notify(window, kNotifyEnd);
}

void ReaderSession::ErrorEnd(HWND window) {
  KillTimer(window, kTimerId);
  // The host's ComError carries the session's own code, copied here before
  // the message below may fill a code of 0 with the port's pending one: a
  // session that failed without a code of its own (a port read whose line
  // check already reported and cleared its error) reports 0 to the host,
  // while the box shows what the port still held.
  owner_.Event().errorCode = errorCode_;
  owner_.ExchangeEnded();
  port_->Close();
  if (showErrors_ != 0) {
    if (errorCode_ == 0) errorCode_ = port_->TakeError();
    ShowSessionError(errorCode_);
  }
  percent_ = 0;
  statusText_.Assign("Error");
  state_ = SessionState::Idle;
  progress_.holding = false;
  Notify(window, kNotifyError);
  Notify(window, kNotifyEnd);
}

void ReaderSession::Notify(HWND window, std::uint16_t code) {
  SendMessage(GetParent(window), WM_COMMAND, GetWindowWord(window, GWW_ID), MAKELPARAM(window, code));
}

void ReaderSession::JumpTo(std::uint16_t next) {
  state_ = next;
  retries_ = 0;
}

void ReaderSession::ShowProgress(std::int16_t newPercent, const char* text) {
  percent_ = newPercent;
  statusText_.Assign(text);
}
