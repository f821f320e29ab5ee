// The states of a reader session. Each talking exchange is a sending state
// followed by the waiting state that judges the reply; 32-49 are not states.
#pragma once

#include <cstdint>

// Named as SessionState::Idle etc.; the values are the session's unsigned
// 16-bit state numbers.
namespace SessionState {
enum : std::uint16_t {
  Idle = 0,
  SendUnlock = 1,
  AwaitUnlock = 2,
  SendCountRequest = 3,
  AwaitCount = 4,
  SendClockRequest = 5,
  AwaitClock = 6,
  SendMapRequest = 7,
  AwaitMap = 8,
  SendBlockRequest = 9,
  AwaitBlock = 10,
  SplitRecords = 11,
  EmitRecord = 12,
  SendChecksumRequest = 13,
  AwaitChecksum = 14,
  SendZ = 15,
  AwaitZ = 16,
  SendMapReset = 17,
  AwaitMapReset = 18,
  SendChecksumClear = 19,
  AwaitChecksumClear = 20,
  SendProgramLine = 21,
  AwaitProgramLine = 22,
  SendClock = 23,
  AwaitClockSet = 24,
  SendReaderId = 25,
  AwaitReaderId = 26,
  SendIdentityRequest = 27,  // a Download that reads the reader's own ID
  AwaitIdentity = 28,
  SendRestart = 29,
  AwaitRestart = 30,
  Finish = 31,
  ErrorEnd = 50,
};
}  // namespace SessionState

// The codes of the notifications a session sends to its window's parent, in
// the high word of WM_COMMAND's long parameter.
constexpr std::uint16_t kNotifyInput = 0x402;  // a clock or record value is ready
constexpr std::uint16_t kNotifyEnd = 0x403;    // the exchange has ended
constexpr std::uint16_t kNotifyError = 0x404;  // the exchange failed
