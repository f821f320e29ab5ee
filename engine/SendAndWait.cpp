// The two steps every talking state is made of: the send step sends the
// current command and arms the timer for the reply; the wait step reads a
// reply, judges it and moves the session on, or back to the sending state.
// Both take the exchange's row (ExchangeTable.cpp).
//
// A reply arriving after its command's time is up must never be taken for the
// next command's: the receive queue is emptied before every send, and a read
// reply must carry as many bytes as were asked for.
#include <string_view>

#include "control/OrvikControl.h"
#include "engine/ReaderProtocol.h"
#include "engine/ReaderSession.h"
#include "engine/ReplyCheck.h"
#include "platform/loop/LocalTime.h"
#include "platform/user/User.h"

namespace {
constexpr std::uint16_t kReceiveQueue = 1;

// A reply to "R aaaa.nn" carries nn bytes: its head up to the ":", two hex
// digits a byte, and its tail. The reply checks judge a read reply by its
// own checksum alone, so a late answer to another read (the count's 2 bytes
// taken for the clock's 5) would pass them.
bool CarriesTheBytesAskedFor(const DynString& command, const DynString& reply) {
  if (!command.Left(2).Equals("R ")) return true;
  const std::int32_t count = command.Mid(8, 2).HexToLong();
  return reply.Length() == kReplyHeadLength + kReplyTailLength + 2 * count;
}
}  // namespace

void ReaderSession::Send(HWND window, const ExchangeRow& row) {
  if (row.effect == RowEffect::ChangesMemory && HoldsBefore(window)) return;
  const CommandSpec& spec = row.command;
  switch (spec.kind) {
    case CommandSpec::Kind::Read: command_ = AddressedCommand('R', spec.address, spec.bytes); break;
    case CommandSpec::Kind::Write:
      command_ = AddressedCommand('W', spec.address, spec.bytes);
      command_.Append(spec.build != nullptr ? (this->*spec.build)() : DynString(spec.text));
      break;
    case CommandSpec::Kind::Text:
      if (spec.build != nullptr) {
        command_ = (this->*spec.build)();
      } else {
        command_.Assign(spec.text);
      }
      break;
    case CommandSpec::Kind::Local: break;  // made by the state's own handler
  }
  SendAndWait(window, row);
}

void ReaderSession::Await(HWND window, std::int16_t fromTimer, const ExchangeRow& row) {
  if (!AwaitReply(window, fromTimer, row)) return;
  if (row.afterReply != nullptr) (this->*row.afterReply)(window);
}

void ReaderSession::SendCommand() {
  command_.AppendCRLF();
  // One character per write, about a millisecond apart: the reader takes
  // its commands at the pace of a person's terminal.
  const std::string_view text(command_.Text(), command_.Length());
  for (const char c : text) {
    Pause();
    const char one[2] = {c, '\0'};
    port_->Write(DynString(one));
  }
}

bool ReaderSession::ReadReply() {
  if (!port_->Read()) {
    errorCode_ = port_->TakeError();
    state_ = SessionState::ErrorEnd;
    return false;
  }
  reply_.Assign(port_->ReceivedText());
  reply_.CutAtCR();
  // Whatever arrived beyond this read is not part of the answer.
  port_->Flush(kReceiveQueue);
  return true;
}

void ReaderSession::SendAndWait(HWND window, const ExchangeRow& row) {
  if (command_.IsEmpty()) {
    state_ = row.wait;
    ArmTimer(window, row.periods.replyMs);
    return;
  }
  const std::uint16_t limit =
      row.retryLimit == kRetriesFromTimeOut ? static_cast<std::uint16_t>(timeoutMs_ / 1000) : row.retryLimit;
  if (retries_ > limit) {
    // A read the session can do without: on to the next state at the next
    // tick, without what it would have read.
    if (row.effect == RowEffect::ReadsIfItCan) {
      retries_ = 0;
      state_ = NextAfter(row);
      return;
    }
    // The timer keeps its period: the error end runs at its next tick. A
    // failure already found (a restart after an unreadable store) keeps its
    // code.
    if (errorCode_ == 0) errorCode_ = ERR_READER_TIMEOUT;
    state_ = SessionState::ErrorEnd;
    return;
  }
  retries_ += 1;
  UpdateStatus();
  // Whatever is waiting now arrived before this command went out and cannot
  // be its reply: a late answer to an earlier command, which the reply checks
  // (they do not tie a reply to its command) would take for this one's.
  port_->Flush(kReceiveQueue);
  SendCommand();
  if (row.send == SessionState::SendRestart) progress_.restartSent = true;
  state_ = row.wait;
  ArmTimer(window, row.periods.replyMs);
}

bool ReaderSession::HoldsBefore(HWND window) {
  if (!resetHold_ || holdPassed_) return false;
  // A host that stores every record inside its event has declared them all
  // by now: it goes on at once, on the timing it would have without the hold.
  if (recordsSafe_ >= progress_.recordsDelivered) {
    holdPassed_ = true;
    progress_.holding = false;
    return false;
  }
  // No time-out of its own: the host ends the wait with vStart = 0, which
  // restarts the reader, its memory as it was.
  if (!progress_.holding) {
    progress_.holding = true;
    ArmTimer(window, Local().holdPollMs);
  }
  return true;
}

std::uint16_t ReaderSession::NextAfter(const ExchangeRow& row) const {
  switch (row.next.choice) {
    case NextState::Choice::Always: return row.next.then;
    case NextState::Choice::IfDownload: return mode_ == StartMode::Download ? row.next.then : row.next.otherwise;
    case NextState::Choice::IfProgram: return loadProgram_ != 0 ? row.next.then : row.next.otherwise;
    case NextState::Choice::UnlessFailed: return errorCode_ == 0 ? row.next.then : row.next.otherwise;
    case NextState::Choice::AfterUnlock:
      if (mode_ != StartMode::Download) return row.next.otherwise;
      return readIdentity_ ? row.next.identity : row.next.then;
  }
  return row.next.then;
}

bool ReaderSession::AwaitReply(HWND window, std::int16_t fromTimer, const ExchangeRow& row) {
  // Chosen before the reply is read: the status update that a valid reply
  // brings refreshes the settings the choice depends on.
  const std::uint16_t next = NextAfter(row);
  if (fromTimer == 1) {
    // The period ran out without a valid reply.
    FallBackToClassic();
    state_ = row.send;
    return false;
  }
  if (!ReadReply()) return false;
  if (ReplyIsValid(command_, reply_) && CarriesTheBytesAskedFor(command_, reply_)) {
    UpdateStatus();
    state_ = next;
    retries_ = 0;
    ArmTimer(window, FollowOnMs(row));
    // Without a timer the session cannot go on: the follow-up work is left
    // undone and the error end runs at once.
    return !timerRefused_;
  }
  // The answer to an earlier command, delivered late or twice: this
  // command's own reply may be right behind it, so the wait goes on (the
  // period still bounds it) instead of sending again. A reader that answers
  // late gets the classic timing from now on.
  if (ReplyEchoesAnotherCommand(command_, reply_)) {
    FallBackToClassic();
    return false;
  }
  FallBackToClassic();
  state_ = row.send;
  return false;
}

void ReaderSession::FallBackToClassic() {
  // A reader that missed a reply may be one that cannot keep up: it gets the
  // classic pauses, and blocks of the classic size from the next block read
  // on (SendBlockRequest). The read in flight keeps its size: its reply, if
  // it still comes, moves the memory address on by the bytes it asked for.
  timing_ = TimingProfile::Classic;
}

void ReaderSession::EndIfDeviceGone(HWND window) {
  if (state_ == SessionState::Idle || port_->LastResult() != ERR_DEVICE_FAULT) return;
  // An error end already due keeps its own code.
  if (state_ != SessionState::ErrorEnd) {
    errorCode_ = port_->TakeError();
    state_ = SessionState::ErrorEnd;
  }
  ErrorEnd(window);
}

void ReaderSession::ArmTimer(HWND window, std::uint16_t periodMs) {
  KillTimer(window, kTimerId);
  if (periodMs != 0 && SetTimer(window, kTimerId, periodMs, nullptr) == 0) {
    errorCode_ = ERR_TIMER;
    state_ = SessionState::ErrorEnd;
    timerRefused_ = true;
  }
}

// The pause is the platform's own millisecond sleep.
void ReaderSession::Pause() const { platform::Pause(1); }

PortEvent ReaderSession::PollPort() { return port_->PollEvents(); }
