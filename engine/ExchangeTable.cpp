// The exchanges of a session, one row per talking exchange: the sending
// state, the state that waits for the reply (and goes back to the sending
// state without a valid one), the command, the wait for the reply, the
// delay after a valid reply, how many times the command may be sent again,
// where a valid reply leads and the waiting state's work after it. Every
// period of a session is here, the local states' too.
//
// Timing that follows from the send and wait steps: a command sent at t
// arms its reply period P; a valid reply moves on at once and arms the
// follow-on period; silence brings the tick at t + P back to the sending
// state and the tick at t + 2P sends again, until the retry limit is used
// up (limit + 1 sends in all).
//
// Two columns of follow-on periods: the classic one, and the fast timing
// profile's, in which the next state runs at the next tick of the shortest
// timer period (kFastMs). What the reader sees stays the same in both: the
// commands, their pacing, the reply periods and the retry limits.
#include "engine/ReaderProtocol.h"
#include "engine/ReaderSession.h"

// The states, as S::SendUnlock etc.
namespace S = SessionState;

namespace {
// The fast profile's wait on the PC's side: the shortest timer period.
constexpr std::uint16_t kFastMs = 1;
}  // namespace

// Each row: sending state, waiting state, command;
//           {reply period, follow-on period, fast follow-on period}, retry limit, after a valid reply,
//           the waiting state's work[, what the command does: Reads unless given].
// clang-format off
const ExchangeRow ReaderSession::kExchanges[] = {
  // unlock (1, 2): "I " and the reader ID in 8 hex digits (0 for an Initialize);
  // a Download reads the reader's own ID next when asked to, else its count;
  // an Initialize reads the data map next, for its map reset
  {S::SendUnlock,          S::AwaitUnlock,        TextCommand(&ReaderSession::UnlockCommand),
                           {1000, 300, kFastMs}, kRetriesFromTimeOut,
                           AfterUnlock(S::SendIdentityRequest, S::SendCountRequest, S::SendMapRequest), nullptr},
  // the reader's own ID (27, 28), when the host asked for it: a reader that
  // gives no valid answer is downloaded all the same, its ID unknown
  {S::SendIdentityRequest, S::AwaitIdentity,      ReadCommand(kReaderIdAddress, kReaderIdBytes),
                           {700, 300, kFastMs},  3, Then(S::SendCountRequest),                  &ReaderSession::TakeIdentity,
                           RowEffect::ReadsIfItCan},
  // record data count (3, 4): a count of 0000 goes to the restart
  {S::SendCountRequest,    S::AwaitCount,         ReadCommand(kCountAddress, kCountBytes),
                           {700, 300, kFastMs},  3, Then(S::SendClockRequest),                  &ReaderSession::TakeCount},
  // reader clock (5, 6): reported as a ComInput
  {S::SendClockRequest,    S::AwaitClock,         ReadCommand(kClockAddress, kClockBytes),
                           {700, 800, kFastMs},  3, Then(S::SendMapRequest),                    &ReaderSession::ReportClock},
  // data map (7, 8): the map and the record data count; a Download reads the
  // records next, an Initialize goes on to the checksum read
  {S::SendMapRequest,      S::AwaitMap,           ReadCommand(kMapAddress, kMapBytes),
                           {2000, 500, kFastMs}, 3, IfDownload(S::SendBlockRequest, S::SendChecksumRequest), &ReaderSession::TakeMap},
  // record memory (9, 10): the next block, or a page skipped
  {S::SendBlockRequest,    S::AwaitBlock,         LocalCommand(),
                           {2000, 300, kFastMs}, 3, Then(S::SplitRecords),                      &ReaderSession::TakeBlock},
  // checksum read (13, 14): the map reset is built from the map read
  {S::SendChecksumRequest, S::AwaitChecksum,      ReadCommand(kChecksumAddress, kChecksumReadBytes),
                           {700, 500, kFastMs},  3, Then(S::SendMapReset),                      &ReaderSession::PrepareMapReset},
  // "Z" before a program load (15, 16), after the map reset
  {S::SendZ,               S::AwaitZ,             TextCommand("Z"),
                           {500, 300, kFastMs},  3, Then(S::SendChecksumClear),                 nullptr,
                           RowEffect::ChangesMemory},
  // map reset (17, 18): every session that prepares the reader starts a new
  // record store with it, whatever "Z" does to the records after it
  {S::SendMapReset,        S::AwaitMapReset,      TextCommand(&ReaderSession::MapResetCommand),
                           {3000, 300, kFastMs}, 3, IfProgram(S::SendZ, S::SendChecksumClear),  &ReaderSession::AcknowledgeStoreReset,
                           RowEffect::ChangesMemory},
  // checksum clear (19, 20)
  {S::SendChecksumClear,   S::AwaitChecksumClear, WriteCommand(kChecksumAddress, kChecksumClearBytes, "000000"),
                           {700, 300, kFastMs},  3, IfProgram(S::SendProgramLine, S::SendClock), nullptr,
                           RowEffect::ChangesMemory},
  // program lines (21, 22): the next line while program bytes remain
  {S::SendProgramLine,     S::AwaitProgramLine,   LocalCommand(),
                           {1500, 300, kFastMs}, 3, Then(S::SendClock),                         &ReaderSession::NextProgramLine,
                           RowEffect::ChangesMemory},
  // clock set (23, 24): the PC's date and time
  {S::SendClock,           S::AwaitClockSet,      WriteCommand(kClockAddress, kClockBytes, &ReaderSession::ClockDigits),
                           {700, 300, kFastMs},  3, IfDownload(S::SendRestart, S::SendReaderId), nullptr,
                           RowEffect::ChangesMemory},
  // reader ID (25, 26)
  {S::SendReaderId,        S::AwaitReaderId,      WriteCommand(kReaderIdAddress, kReaderIdBytes, &ReaderSession::ReaderIdDigits),
                           {700, 300, kFastMs},  3, Then(S::SendRestart),                       nullptr,
                           RowEffect::ChangesMemory},
  // restart (29, 30): a Download that found its store unreadable then fails
  // with the code it kept
  {S::SendRestart,         S::AwaitRestart,       TextCommand("G"),
                           {700, 300, kFastMs},  3, UnlessFailed(S::Finish, S::ErrorEnd),       nullptr},
};

const LocalPeriods ReaderSession::kLocalPeriods = {
    .openedMs = 500,
    .startFailureMs = 300,
    .portFailureMs = 700,
    .recordMs = 100,
    .pageSkipMs = 300,
    .holdPollMs = 100,
};

// The fast column of the local periods: the waits on the PC's side alone
// (before a record is reported, after a page without records) at the
// guard; the rest as classic.
const LocalPeriods ReaderSession::kFastLocalPeriods = {
    .openedMs = 500,
    .startFailureMs = 300,
    .portFailureMs = 700,
    .recordMs = kFastMs,
    .pageSkipMs = kFastMs,
    .holdPollMs = 100,
};
// clang-format on

const ExchangeRow* ReaderSession::SendingRow(std::uint16_t s) {
  for (const ExchangeRow& row : kExchanges) {
    if (row.send == s) return &row;
  }
  return nullptr;
}

const ExchangeRow* ReaderSession::WaitingRow(std::uint16_t s) {
  for (const ExchangeRow& row : kExchanges) {
    if (row.wait == s) return &row;
  }
  return nullptr;
}

const ExchangeRow& ReaderSession::RowOf(std::uint16_t sendState) { return *SendingRow(sendState); }
