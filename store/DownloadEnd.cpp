#include "store/DownloadEnd.h"

namespace store {

const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::Complete: return "complete";
    case Outcome::Stopped: return "stopped";
    case Outcome::Failed: break;
  }
  return "failed";
}

}  // namespace store
