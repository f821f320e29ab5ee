// How a download ended, as its sink is told once the exchange is over.
#pragma once

#include <cstdint>

namespace store {

enum class Outcome {
  Complete,  // ComEnd without ComError: the reader acknowledged its reset
  Failed,    // ComError, or the program gave up
  Stopped,   // stopped (Ctrl-C, a row that could not be written)
};

// "complete", "failed", "stopped", as the downloads table holds them.
const char* OutcomeText(Outcome outcome);

struct DownloadEnd {
  Outcome outcome = Outcome::Failed;
  std::int16_t comError = 0;
  // The reader acknowledged the reset of its store (map reset or program
  // load): its records are gone from it, so this download is final.
  bool resetAcknowledged = false;
};

}  // namespace store
