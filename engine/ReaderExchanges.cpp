// The exchanges every session has in common: the unlock that opens it, the
// checksum read and clear, the map reset that starts a new record store, the
// clock set, the reader ID (Initialize only) and the restart that closes it;
// and the program load (the "Z" and the program lines) when one is loaded.
// Their rows are in ExchangeTable.cpp; here are the commands that are built
// and the work of the states that need more than their row.
#include <algorithm>

#include "engine/ReaderProtocol.h"
#include "engine/ReaderSession.h"

// ---- unlock (1, 2) ----

DynString ReaderSession::UnlockCommand() const {
  // An Initialize unlocks with ID 0, whatever the reader's ID.
  DynString text = HexDigits(mode_ == StartMode::Initialize ? 0 : readerId_, 8);
  text.Prepend("I ", 1);
  return text;
}

// ---- checksum read (13, 14) ----

void ReaderSession::PrepareMapReset(HWND) {
  // The checksum itself is not used. The map is the one this session read:
  // a Download's before its records, an Initialize's right after the unlock.
  // Map bytes 1-63: whole pairs only, so a 40 spanning two bytes is no entry.
  const std::uint16_t length = dataMap_.Length();
  DynString rest = length > 2 ? dataMap_.Mid(3, 0) : DynString();
  DynString cleared;
  const std::uint16_t restLength = rest.Length();
  std::uint16_t i = 1;
  for (; i + 1 <= restLength; i = static_cast<std::uint16_t>(i + 2)) {
    const DynString pair = rest.Mid(static_cast<std::int16_t>(i), 2);
    cleared.Append(pair.Equals(kPageInUse) ? DynString("00") : pair);
  }
  if (i <= restLength) cleared.Append(rest.Mid(static_cast<std::int16_t>(i), 1));
  dataMap_ = AddressedCommand('W', kMapAddress, kMapBytes);
  dataMap_.Append(kPageInUse);
  dataMap_.Append(cleared);
  dataMap_.Append("0000");
}

// ---- map reset (17, 18) ----

DynString ReaderSession::MapResetCommand() const { return dataMap_; }

void ReaderSession::AcknowledgeStoreReset(HWND) { progress_.storeResetAcknowledged = true; }

// ---- program lines (21, 22) ----

void ReaderSession::SendProgramLine(HWND window) {
  if (programIndex_ >= 0 && programIndex_ < ProgramList::kCapacity) {
    command_ = program_.lines[programIndex_];
  } else {
    command_.Clear();
  }
  if (command_.IsEmpty()) {
    state_ = SessionState::SendClock;  // no line left; the timer keeps its period
    return;
  }
  // Counted at the line's first send only: a resend is the same line.
  if (retries_ == 0) {
    const std::int32_t bytes = ProgramLineByteCount(command_);
    programRemaining_ = static_cast<std::int16_t>(std::max<std::int32_t>(0, programRemaining_ - bytes));
  }
  SendAndWait(window, RowOf(SessionState::SendProgramLine));
}

void ReaderSession::NextProgramLine(HWND) {
  programIndex_ += 1;
  if (programRemaining_ > 0) state_ = SessionState::SendProgramLine;
}

// ---- clock set (23, 24) ----

DynString ReaderSession::ClockDigits() const {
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
  DynString hex;
  for (std::int16_t i = 0; i < kClockBytes; ++i) {
    DynString pair = digits.Mid(static_cast<std::int16_t>(1 + 2 * i), 2);
    pair.DecimalToHex();
    hex.Append(pair);
  }
  return hex;
}

// ---- reader ID (25, 26) ----

DynString ReaderSession::ReaderIdDigits() const { return HexDigits(readerId_, 8); }

// ---- the reader's own ID (27, 28), read in a Download on request ----

void ReaderSession::TakeIdentity(HWND) {
  // 084C-084F, most significant byte first: a byte at a time, so that all
  // 32 bits are taken as they stand.
  const DynString data = ReplyData();
  std::uint32_t id = 0;
  for (std::int16_t i = 0; i < kReaderIdBytes; ++i) {
    id = (id << 8) | static_cast<std::uint32_t>(data.Mid(static_cast<std::int16_t>(1 + 2 * i), 2).HexToLong() & 0xFF);
  }
  progress_.readerId = id;
  progress_.identityRead = true;
}

// ---- restart (29, 30) ----

void ReaderSession::SendRestart(HWND window) { Send(window, RowOf(SessionState::SendRestart)); }
