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
// reader), the same with the reader's own ID read (ORVIKSETIDENTITYREAD), an
// Initialize without a program, or one with the built-in program.
enum class Path { Download, DownloadReadingId, Initialize, InitializeWithProgram };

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
  // After the last send without a valid reply: the session fails with 255
  // (kFails), or goes on to this state without what the command would have
  // read.
  std::uint16_t withoutReply;
};

constexpr std::uint16_t kFails = SessionState::Idle;

namespace S = SessionState;
using sim::CommandKind;

constexpr platform::Micros kMs = platform::kMillisecond;

// clang-format off
inline constexpr ExchangeSpec kExchangeSpecs[] = {
  {"unlock",                     S::SendUnlock,           S::AwaitUnlock,         CommandKind::Unlock,         Path::Download,                1000 * kMs,  300 * kMs,  66, kFails},
  // The reader's own ID, when the host asked for it: a reader that cannot
  // answer is downloaded all the same.
  {"reader ID read",             S::SendIdentityRequest,  S::AwaitIdentity,       CommandKind::IdRead,         Path::DownloadReadingId,        700 * kMs,  300 * kMs,   4, S::SendCountRequest},
  {"count read",                 S::SendCountRequest,     S::AwaitCount,          CommandKind::CountRead,      Path::Download,                 700 * kMs,  300 * kMs,   4, kFails},
  {"clock read",                 S::SendClockRequest,     S::AwaitClock,          CommandKind::ClockRead,      Path::Download,                 700 * kMs,  800 * kMs,   4, kFails},
  {"data map read",              S::SendMapRequest,       S::AwaitMap,            CommandKind::MapRead,        Path::Download,                2000 * kMs,  500 * kMs,   4, kFails},
  // An Initialize reads the map too, for its map reset.
  {"data map read, Initialize",  S::SendMapRequest,       S::AwaitMap,            CommandKind::MapRead,        Path::Initialize,              2000 * kMs,  500 * kMs,   4, kFails},
  {"block read",                 S::SendBlockRequest,     S::AwaitBlock,          CommandKind::BlockRead,      Path::Download,                2000 * kMs,  300 * kMs,   4, kFails},
  {"checksum read",              S::SendChecksumRequest,  S::AwaitChecksum,       CommandKind::ChecksumRead,   Path::Download,                 700 * kMs,  500 * kMs,   4, kFails},
  {"Z",                          S::SendZ,                S::AwaitZ,              CommandKind::Z,              Path::InitializeWithProgram,    500 * kMs,  300 * kMs,   4, kFails},
  {"map reset",                  S::SendMapReset,         S::AwaitMapReset,       CommandKind::MapReset,       Path::Download,                3000 * kMs,  300 * kMs,   4, kFails},
  // And before a program load, ahead of the "Z".
  {"map reset, program load",    S::SendMapReset,         S::AwaitMapReset,       CommandKind::MapReset,       Path::InitializeWithProgram,   3000 * kMs,  300 * kMs,   4, kFails},
  {"checksum clear",             S::SendChecksumClear,    S::AwaitChecksumClear,  CommandKind::ChecksumClear,  Path::Download,                 700 * kMs,  300 * kMs,   4, kFails},
  {"program line",               S::SendProgramLine,      S::AwaitProgramLine,    CommandKind::ProgramLine,    Path::InitializeWithProgram,   1500 * kMs,  300 * kMs,   4, kFails},
  {"clock set",                  S::SendClock,            S::AwaitClockSet,       CommandKind::ClockSet,       Path::Download,                 700 * kMs,  300 * kMs,   4, kFails},
  {"reader ID write",            S::SendReaderId,         S::AwaitReaderId,       CommandKind::IdWrite,        Path::Initialize,               700 * kMs,  300 * kMs,   4, kFails},
  {"restart",                    S::SendRestart,          S::AwaitRestart,        CommandKind::Restart,        Path::Download,                 700 * kMs,  300 * kMs,   4, kFails},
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
