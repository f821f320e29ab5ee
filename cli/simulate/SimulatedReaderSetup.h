// The flags that describe a simulated reader (its records, ID, clock and
// faults) and the reader built from them. `orvik simulate` and
// `orvik download --simulate` / `orvik init --simulate` share them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/base/Result.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"

namespace cli {

struct SimulatedReaderOptions {
  std::uint32_t id = 0;
  bool idGiven = false;  // the ID flag was given; else the caller's default ID applies
  std::string clock;
  std::string recordsFile;
  int generate = -1;
  int recordLength = 8;
  int startPage = -1;
  std::string recordCount;  // overrides the count at 0840 (decimal or 0x hex); empty: the store's
  bool anyId = false;
  bool instant = false;
  int slowListenerMs = 0;
  std::string transcriptFile;
  std::string dumpFile;
  std::vector<std::string> faults;
};

// Adds the reader's flags to the app. The reader ID flag is named idFlag
// ("--id" for `orvik simulate`; a download already has an --id of its
// own). Returns the options added, so a caller can make them need another
// flag.
std::vector<CLI::Option*> AddSimulatedReaderFlags(
    CLI::App& app, SimulatedReaderOptions& options, const std::string& idFlag,
    const std::string& idHelp = "Reader ID stored at 084C (default 0); the unlock must send it or 0");

// The reader the options describe. `defaultStore` fills it when neither
// --records nor --generate was given; `defaultId` is its ID when the ID
// flag was not given. Fails, saying why, when a flag's value cannot make a
// reader (a bad clock, a fault that does not parse, records that do not
// fit).
Result<std::unique_ptr<sim::SimulatedReader>> MakeSimulatedReader(const SimulatedReaderOptions& options,
                                                                  const std::optional<sim::RecordStore>& defaultStore,
                                                                  std::uint32_t defaultId);

// Writes the transcript and the memory dump the options ask for; fails
// with why one could not be written.
Result<void> WriteSimulatorFiles(const sim::SimulatedReader& reader, const SimulatedReaderOptions& options);

}  // namespace cli
