// The records a simulated reader holds when `--simulate` is given no
// records of its own: a morning's scans of product codes, shelf labels and
// box labels, the later ones with a comma and quotes in them.
#pragma once

#include "sim/RecordStore.h"

namespace cli {

sim::RecordStore SampleRecords();

}  // namespace cli
