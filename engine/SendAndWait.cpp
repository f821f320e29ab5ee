// The two steps every talking state is made of: the send step sends the
// current command and arms the timer for the reply; the wait step reads a
// reply, judges it and moves the session on, or back to the sending state.
//
// A reply arriving after its command's time is up must never be taken for the
// next command's: the receive queue is emptied before every send, and a read
// reply must carry as many bytes as were asked for.
//
// Timing that follows: a command sent at t arms period P; a valid reply moves
// on at once; silence brings the tick at t + P back to the sending state and
// the tick at t + 2P sends again, so a silent reader sees the command every
// 2P until the retry allowance is used up (maxRetries + 1 sends in all).
#include <string_view>

#include "engine/ReaderSession.h"
#include "engine/ReplyCheck.h"
#include "platform/loop/LocalTime.h"
#include "platform/user/User.h"
#include "serial/ErrorCodes.h"

namespace {
constexpr UINT kTimerId = 1;
constexpr std::uint16_t kReceiveQueue = 1;

// A reply to "R aaaa.ll" carries ll bytes: 10 characters up to its ":", two
// hex digits a byte, a blank and the checksum. The reply checks judge a read
// reply by its own checksum alone, so a late answer to another read (the
// count's 2 bytes taken for the clock's 5) would pass them.
bool CarriesTheBytesAskedFor(const DynString& command, const DynString& reply) {
  if (!command.Left(2).Equals("R ")) return true;
  const std::int32_t count = command.Mid(8, 2).HexToLong();
  return reply.Length() == 13 + 2 * count;
}
}  // namespace

void ReaderSession::SendCommand() {
  command.AppendCRLF();
  // One character per write, about a millisecond apart: the reader takes
  // its commands at the pace of a person's terminal.
  const std::string_view text(command.Text(), command.Length());
  for (const char c : text) {
    Pause();
    const char one[2] = {c, '\0'};
    port->Write(DynString(one));
  }
}

bool ReaderSession::ReadReply() {
  if (!port->Read()) {
    errorCode = port->TakeError();
    state = SessionState::ErrorEnd;
    return false;
  }
  reply.Assign(port->ReceivedText());
  reply.CutAtCR();
  // Whatever arrived beyond this read is not part of the answer.
  port->Flush(kReceiveQueue);
  return true;
}

void ReaderSession::SendAndWait(HWND window, std::uint16_t next, std::uint16_t periodMs,
                                std::uint16_t maxRetries) {
  if (command.IsEmpty()) {
    state = next;
    ArmTimer(window, periodMs);
    return;
  }
  if (retries > maxRetries) {
    // The timer keeps its period: the error end runs at its next tick. A
    // failure already found (a restart after an unreadable store) keeps its
    // code.
    if (errorCode == 0) errorCode = ERR_READER_TIMEOUT;
    state = SessionState::ErrorEnd;
    return;
  }
  retries += 1;
  UpdateStatus(window);
  // Whatever is waiting now arrived before this command went out and cannot
  // be its reply: a late answer to an earlier command, which the reply checks
  // (they do not tie a reply to its command) would take for this one's.
  port->Flush(kReceiveQueue);
  SendCommand();
  state = next;
  ArmTimer(window, periodMs);
}

bool ReaderSession::AwaitReply(HWND window, std::int16_t fromTimer, std::uint16_t next, std::uint16_t resend,
                               std::uint16_t periodMs) {
  if (fromTimer == 1) {
    // The period ran out without a valid reply.
    state = resend;
    return false;
  }
  if (!ReadReply()) return false;
  if (ReplyIsValid(command, reply) && CarriesTheBytesAskedFor(command, reply)) {
    UpdateStatus(window);
    state = next;
    retries = 0;
    ArmTimer(window, periodMs);
    // Without a timer the session cannot go on: the follow-up work is left
    // undone and the error end runs at once.
    return !timerRefused;
  }
  // The answer to an earlier command, delivered late or twice: this
  // command's own reply may be right behind it, so the wait goes on (the
  // period still bounds it) instead of sending again.
  if (ReplyEchoesAnotherCommand(command, reply)) return false;
  state = resend;
  return false;
}

void ReaderSession::EndIfDeviceGone(HWND window) {
  if (state == SessionState::Idle || port->LastResult() != ERR_DEVICE_FAULT) return;
  // An error end already due keeps its own code.
  if (state != SessionState::ErrorEnd) {
    errorCode = port->TakeError();
    state = SessionState::ErrorEnd;
  }
  ErrorEnd(window);
}

void ReaderSession::ArmTimer(HWND window, std::uint16_t periodMs) {
  KillTimer(window, kTimerId);
  if (periodMs != 0 && SetTimer(window, kTimerId, periodMs, nullptr) == 0) {
    errorCode = ERR_TIMER;
    state = SessionState::ErrorEnd;
    timerRefused = true;
  }
}

std::uint32_t ReaderSession::Calibrate() {
  // The pause is the platform's own millisecond sleep, so there is nothing to
  // measure: one "read" stands for one millisecond.
  return 1000;
}

void ReaderSession::Pause() const { platform::Pause(1); }
