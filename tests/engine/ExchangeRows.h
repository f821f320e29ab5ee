// The exchanges of a session as the reader's protocol gives them, written
// out here for the tests (never taken from engine/ExchangeTable.cpp, so that
// a changed figure there fails a test): for each, the state that sends the
// command and the one that waits for its reply, how the simulator knows the
// command, how long the reply is waited for, the delay after a valid reply
// before the next state runs (classic timing), and how many times the
// command goes out to a reader that never answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/SessionState.h"
#include "platform/loop/EventLoop.h"
#include "sim/CommandKind.h"

namespace sessiontest {

// Which exchange passes a row: a Download (vLoadProgram off, records in the
// reader), an Initialize without a program, or one with the built-in
// program.
enum class Path { Download, Initialize, InitializeWithProgram };

struct ExchangeSpec {
  const char* name;
  std::uint16_t send;
  std::uint16_t wait;
  sim::CommandKind kind;
  Path path;
  platform::Micros replyMs;
  platform::Micros followOnMs;
  // Sends before the time-out: the retry limit + 1; the unlock's limit is
  // the reader time-out in seconds (65 by default).
  std::size_t sends;
};

namespace S = SessionState;
using sim::CommandKind;

constexpr platform::Micros kMs = platform::kMillisecond;

// clang-format off
inline constexpr ExchangeSpec kExchangeSpecs[] = {
  {"unlock",                     S::SendUnlock,           S::AwaitUnlock,         CommandKind::Unlock,         Path::Download,                1000 * kMs,  300 * kMs, 66},
  {"count read",                 S::SendCountRequest,     S::AwaitCount,          CommandKind::CountRead,      Path::Download,                 700 * kMs,  300 * kMs,  4},
  {"clock read",                 S::SendClockRequest,     S::AwaitClock,          CommandKind::ClockRead,      Path::Download,                 700 * kMs,  800 * kMs,  4},
  {"data map read",              S::SendMapRequest,       S::AwaitMap,            CommandKind::MapRead,        Path::Download,                2000 * kMs,  500 * kMs,  4},
  // An Initialize reads the map too, for its map reset.
  {"data map read, Initialize",  S::SendMapRequest,       S::AwaitMap,            CommandKind::MapRead,        Path::Initialize,              2000 * kMs,  500 * kMs,  4},
  {"block read",                 S::SendBlockRequest,     S::AwaitBlock,          CommandKind::BlockRead,      Path::Download,                2000 * kMs,  300 * kMs,  4},
  {"checksum read",              S::SendChecksumRequest,  S::AwaitChecksum,       CommandKind::ChecksumRead,   Path::Download,                 700 * kMs,  500 * kMs,  4},
  {"Z",                          S::SendZ,                S::AwaitZ,              CommandKind::Z,              Path::InitializeWithProgram,    500 * kMs,  300 * kMs,  4},
  {"map reset",                  S::SendMapReset,         S::AwaitMapReset,       CommandKind::MapReset,       Path::Download,                3000 * kMs,  300 * kMs,  4},
  // And before a program load, ahead of the "Z".
  {"map reset, program load",    S::SendMapReset,         S::AwaitMapReset,       CommandKind::MapReset,       Path::InitializeWithProgram,   3000 * kMs,  300 * kMs,  4},
  {"checksum clear",             S::SendChecksumClear,    S::AwaitChecksumClear,  CommandKind::ChecksumClear,  Path::Download,                 700 * kMs,  300 * kMs,  4},
  {"program line",               S::SendProgramLine,      S::AwaitProgramLine,    CommandKind::ProgramLine,    Path::InitializeWithProgram,   1500 * kMs,  300 * kMs,  4},
  {"clock set",                  S::SendClock,            S::AwaitClockSet,       CommandKind::ClockSet,       Path::Download,                 700 * kMs,  300 * kMs,  4},
  {"reader ID write",            S::SendReaderId,         S::AwaitReaderId,       CommandKind::IdWrite,        Path::Initialize,               700 * kMs,  300 * kMs,  4},
  {"restart",                    S::SendRestart,          S::AwaitRestart,        CommandKind::Restart,        Path::Download,                 700 * kMs,  300 * kMs,  4},
};
// clang-format on

// The exchange whose command `state` sends, or nullptr for a state that
// sends nothing (the start, splitting and reporting records, the two ends).
inline const ExchangeSpec* ExchangeSentBy(std::uint16_t state) {
  for (const ExchangeSpec& e : kExchangeSpecs) {
    if (e.send == state) return &e;
  }
  return nullptr;
}

}  // namespace sessiontest
