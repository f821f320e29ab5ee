// Where an exchange fails around the reset of the reader's record store,
// and whether the reader had confirmed that reset by then: the one rule
// download and watch share for a download's end.
#pragma once

namespace clitest {

struct ResetCase {
  const char* fault;       // the simulated reader's fault
  bool resetAcknowledged;  // the download's end says the store was reset
};

inline constexpr ResetCase kResetCases[] = {
    {"silent,on=map-reset,times=all", false},      // the reset itself goes unanswered
    {"silent,on=checksum-clear,times=all", true},  // the first command after it
};

}  // namespace clitest
