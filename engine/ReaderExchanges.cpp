// The exchanges every session has in common: the unlock that opens it, the
// checksum read and clear, the map reset when no program is loaded, the
// clock set, the reader ID (Initialize only) and the restart that closes it;
// and the program load (the "Z" and the program lines) when one is loaded.
#include <algorithm>

#include "control/ControlInstance.h"
#include "engine/ReaderSession.h"

// ---- unlock (1, 2) ----

void ReaderSession::SendUnlock(HWND window) {
  // An Initialize unlocks with ID 0, whatever the reader's ID.
  command = HexDigits(mode == 1 ? 0 : readerId, 8);
  command.Prepend("I ", 1);
  SendAndWait(window, SessionState::AwaitUnlock, tickMs, static_cast<std::uint16_t>(timeoutMs / 1000));
}

void ReaderSession::AwaitUnlock(HWND window, std::int16_t fromTimer) {
  resendState = SessionState::SendUnlock;
  nextState = mode == 2 ? SessionState::SendCountRequest : SessionState::SendChecksumRequest;
  AwaitReply(window, fromTimer, nextState, resendState, 300);
}

// ---- checksum read (13, 14) ----

void ReaderSession::SendChecksumRequest(HWND window) {
  command.Assign("R 0850.02");
  SendAndWait(window, SessionState::AwaitChecksum, 700, 3);
}

void ReaderSession::AwaitChecksum(HWND window, std::int16_t fromTimer) {
  resendState = SessionState::SendChecksumRequest;
  nextState = loadProgram != 0 ? SessionState::SendZ : SessionState::SendMapReset;
  if (!AwaitReply(window, fromTimer, nextState, resendState, 500)) return;
  // The checksum itself is not used.
  if (loadProgram == 0) BuildMapReset();
}

void ReaderSession::BuildMapReset() {
  // Map bytes 1-63: whole pairs only, so a 40 spanning two bytes is no entry.
  const std::uint16_t length = dataMap.Length();
  DynString rest = length > 2 ? dataMap.Mid(3, 0) : DynString();
  DynString cleared;
  const std::uint16_t restLength = rest.Length();
  std::uint16_t i = 1;
  for (; i + 1 <= restLength; i = static_cast<std::uint16_t>(i + 2)) {
    const DynString pair = rest.Mid(static_cast<std::int16_t>(i), 2);
    cleared.Append(pair.Equals("40") ? DynString("00") : pair);
  }
  if (i <= restLength) cleared.Append(rest.Mid(static_cast<std::int16_t>(i), 1));
  dataMap.Assign("W 0800.42:40");
  dataMap.Append(cleared);
  dataMap.Append("0000");
}

// ---- "Z" before a program load (15, 16) ----

void ReaderSession::SendZ(HWND window) {
  command.Assign("Z");
  SendAndWait(window, SessionState::AwaitZ, 500, 3);
}

void ReaderSession::AwaitZ(HWND window, std::int16_t fromTimer) {
  resendState = SessionState::SendZ;
  nextState = SessionState::SendChecksumClear;
  AwaitReply(window, fromTimer, nextState, resendState, 300);
}

// ---- map reset (17, 18) ----

void ReaderSession::SendMapReset(HWND window) {
  command = dataMap;
  SendAndWait(window, SessionState::AwaitMapReset, 3000, 3);
}

void ReaderSession::AwaitMapReset(HWND window, std::int16_t fromTimer) {
  resendState = SessionState::SendMapReset;
  nextState = SessionState::SendChecksumClear;
  AwaitReply(window, fromTimer, nextState, resendState, 300);
}

// ---- checksum clear (19, 20) ----

void ReaderSession::SendChecksumClear(HWND window) {
  command.Assign("W 0850.03:000000");
  SendAndWait(window, SessionState::AwaitChecksumClear, 700, 3);
}

void ReaderSession::AwaitChecksumClear(HWND window, std::int16_t fromTimer) {
  resendState = SessionState::SendChecksumClear;
  nextState = loadProgram != 0 ? SessionState::SendProgramLine : SessionState::SendClock;
  AwaitReply(window, fromTimer, nextState, resendState, 300);
}

// ---- program lines (21, 22) ----

void ReaderSession::SendProgramLine(HWND window) {
  if (programIndex >= 0 && programIndex < ProgramList::kCapacity) {
    command = program.lines[programIndex];
  } else {
    command.Clear();
  }
  if (command.IsEmpty()) {
    state = SessionState::SendClock;  // no line left; the timer keeps its period
    return;
  }
  // Counted at the line's first send only: a resend is the same line.
  if (retries == 0) {
    const std::int32_t bytes = ProgramLineByteCount(command);
    programRemaining = static_cast<std::int16_t>(std::max<std::int32_t>(0, programRemaining - bytes));
  }
  SendAndWait(window, SessionState::AwaitProgramLine, 1500, 3);
}

void ReaderSession::AwaitProgramLine(HWND window, std::int16_t fromTimer) {
  resendState = SessionState::SendProgramLine;
  nextState = SessionState::SendClock;
  if (!AwaitReply(window, fromTimer, nextState, resendState, 300)) return;
  programIndex += 1;
  if (programRemaining > 0) state = SessionState::SendProgramLine;
}

// ---- clock set (23, 24) ----

void ReaderSession::SendClock(HWND window) {
  // Built anew at every send, so that a repeat carries the time of the
  // repeat. The instant is rounded to the minute once (seconds above 35 go
  // up) and both the date and the time are taken from it, so that they name
  // the same minute: 31 Dec 1999 23:59:40 goes out as 1 Jan 2000 00:00.
  DateTime now(0);
  now.SetNow();
  now.SetClock24();
  now.Decompose();
  if (now.second > 35) now.AddTime(0, 0, static_cast<std::uint16_t>(60 - now.second));
  DynString digits = now.FormatDate(5);
  digits.Append(now.FormatTime(4));
  command.Assign("W 0845.05:");
  for (std::int16_t i = 0; i < 5; ++i) {
    DynString pair = digits.Mid(static_cast<std::int16_t>(1 + 2 * i), 2);
    pair.DecimalToHex();
    command.Append(pair);
  }
  SendAndWait(window, SessionState::AwaitClockSet, 700, 3);
}

void ReaderSession::AwaitClockSet(HWND window, std::int16_t fromTimer) {
  resendState = SessionState::SendClock;
  // A Download does not write the reader ID.
  nextState = mode == 2 ? SessionState::SendRestart : SessionState::SendReaderId;
  AwaitReply(window, fromTimer, nextState, resendState, 300);
}

// ---- reader ID (25, 26) ----

void ReaderSession::SendReaderId(HWND window) {
  command.Assign("W 084C.04:");
  command.Append(HexDigits(readerId, 8));
  SendAndWait(window, SessionState::AwaitReaderId, 700, 3);
}

void ReaderSession::AwaitReaderId(HWND window, std::int16_t fromTimer) {
  resendState = SessionState::SendReaderId;
  nextState = SessionState::SendRestart;
  AwaitReply(window, fromTimer, nextState, resendState, 300);
}

// ---- restart (29, 30) ----

void ReaderSession::SendRestart(HWND window) {
  command.Assign("G");
  SendAndWait(window, SessionState::AwaitRestart, 700, 3);
}

void ReaderSession::AwaitRestart(HWND window, std::int16_t fromTimer) {
  resendState = SessionState::SendRestart;
  // A Download that found its store unreadable restarts the reader and then
  // fails with the code it kept.
  nextState = errorCode != 0 ? SessionState::ErrorEnd : SessionState::Finish;
  AwaitReply(window, fromTimer, nextState, resendState, 300);
}
