// One row of the session's exchange table (ExchangeTable.cpp): a sending
// state, the state that waits for its reply, the command, the two timer
// periods, the retry limit and the state a valid reply leads to.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "text/DynString.h"

class ReaderSession;

// How a row's command is made.
struct CommandSpec {
  enum class Kind : std::uint8_t {
    Read,   // "R aaaa.nn"
    Write,  // "W aaaa.nn:" and the data: `text`, or what `build` gives
    Text,   // `text`, or what `build` gives
    Local,  // the sending state's own handler makes it
  };
  Kind kind = Kind::Local;
  std::uint16_t address = 0;
  std::uint16_t bytes = 0;
  const char* text = nullptr;
  DynString (ReaderSession::*build)() const = nullptr;
};

constexpr CommandSpec ReadCommand(std::uint16_t address, std::uint16_t bytes) {
  return {CommandSpec::Kind::Read, address, bytes, nullptr, nullptr};
}
constexpr CommandSpec WriteCommand(std::uint16_t address, std::uint16_t bytes, const char* data) {
  return {CommandSpec::Kind::Write, address, bytes, data, nullptr};
}
constexpr CommandSpec WriteCommand(std::uint16_t address, std::uint16_t bytes,
                                   DynString (ReaderSession::*data)() const) {
  return {CommandSpec::Kind::Write, address, bytes, nullptr, data};
}
constexpr CommandSpec TextCommand(const char* text) { return {CommandSpec::Kind::Text, 0, 0, text, nullptr}; }
constexpr CommandSpec TextCommand(DynString (ReaderSession::*build)() const) {
  return {CommandSpec::Kind::Text, 0, 0, nullptr, build};
}
constexpr CommandSpec LocalCommand() { return {}; }

// The timer periods of one exchange, in milliseconds.
struct ExchangePeriods {
  std::uint16_t replyMs = 0;     // armed when the command goes out: the wait for its reply
  std::uint16_t followOnMs = 0;  // armed after a valid reply: the delay before the next state runs
  // The fast timing profile's follow-on period (TimingProfile.h); its reply
  // period is the classic one.
  std::uint16_t fastFollowOnMs = 0;
};

// The state a valid reply leads to; the choice is made when the waiting
// state's handler runs, before the reply is read.
struct NextState {
  enum class Choice : std::uint8_t {
    Always,        // `then`
    IfDownload,    // `then` in a Download, else `otherwise`
    IfProgram,     // `then` when a program is loaded, else `otherwise`
    UnlessFailed,  // `then`, or `otherwise` when the session has already failed
    // After the unlock: in a Download `identity` when it reads the reader's
    // own ID, else `then`; in an Initialize `otherwise`.
    AfterUnlock,
  };
  Choice choice = Choice::Always;
  std::uint16_t then = 0;
  std::uint16_t otherwise = 0;
  std::uint16_t identity = 0;
};

constexpr NextState Then(std::uint16_t state) { return {NextState::Choice::Always, state, state}; }
constexpr NextState IfDownload(std::uint16_t download, std::uint16_t initialize) {
  return {NextState::Choice::IfDownload, download, initialize};
}
constexpr NextState IfProgram(std::uint16_t program, std::uint16_t none) {
  return {NextState::Choice::IfProgram, program, none};
}
constexpr NextState UnlessFailed(std::uint16_t next, std::uint16_t failed) {
  return {NextState::Choice::UnlessFailed, next, failed};
}
constexpr NextState AfterUnlock(std::uint16_t identity, std::uint16_t download, std::uint16_t initialize) {
  return {NextState::Choice::AfterUnlock, download, initialize, identity};
}

// The unlock's retry limit: the reader time-out in whole seconds.
constexpr std::uint16_t kRetriesFromTimeOut = 0xFFFF;

// The periods of the states that do local work, in milliseconds.
struct LocalPeriods {
  std::uint16_t openedMs = 0;        // the port opened: until the unlock is sent
  std::uint16_t startFailureMs = 0;  // a start refused before the port (program file, reader ID): until the error end
  std::uint16_t portFailureMs = 0;   // the port did not open: until the error end
  std::uint16_t recordMs = 0;        // a record split: until it is reported
  std::uint16_t pageSkipMs = 0;      // a page without records skipped: until the next block read
  std::uint16_t holdPollMs = 0;      // the reset hold: how often the host's safe records are looked at
};

// What a row's command does to the reader, and what its silence does to the
// session.
enum class RowEffect : std::uint8_t {
  Reads,          // leaves the reader's memory as it is
  ChangesMemory,  // writes the reader's memory (the reset hold waits before the first such row)
  // Reads, and without a valid reply after the retry limit the session goes
  // on to the row's next state instead of failing.
  ReadsIfItCan,
};

struct ExchangeRow {
  std::uint16_t send = 0;  // the sending state
  std::uint16_t wait = 0;  // the state that waits for the reply; without a valid one, back to `send`
  CommandSpec command;
  ExchangePeriods periods;
  std::uint16_t retryLimit = 3;  // sends after the first before the time-out (kRetriesFromTimeOut)
  NextState next;
  // Work of the waiting state after a valid reply, or nullptr.
  void (ReaderSession::*afterReply)(HWND) = nullptr;
  RowEffect effect = RowEffect::Reads;
};
