/*
 * Turns command-line flags into a simulated reader and saves what it leaves behind, with one
 * options struct carrying the values between the steps. AddSimulatedReaderFlags binds the flags to
 * fields of that struct, which must therefore outlive the parsing. MakeSimulatedReader then
 * settles the records and the clock, which can each depend on the other, before it builds the
 * reader and applies faults, store and record count. WriteSimulatorFiles is for the end of the
 * run.
 */
#include "cli/simulate/SimulatedReaderSetup.h"

#include <charconv>

#include "cli/terminal/OptionChecks.h"
#include "sim/ClockTime.h"
#include "sim/Fault.h"
#include "sim/MemoryDump.h"

namespace cli {

std::vector<CLI::Option*> AddSimulatedReaderFlags(CLI::App& app, SimulatedReaderOptions& o, const std::string& idFlag,
                                                  const std::string& idHelp) {
  std::vector<CLI::Option*> added;
  auto* id = app.add_option(idFlag, o.id, idHelp)->transform(WholeNumber(0, 0xFFFFFFFF));
  // CLI11 keeps the option; whether it was given is read after parsing.
  id->each([&o](const std::string&) { o.idGiven = true; });
  added.push_back(id);
  added.push_back(app.add_option("--clock", o.clock,
                                 "Reader clock as yymmddhhmm (default: the first record's minute, else 9601051430)"));
  auto* records = app.add_option("--records", o.recordsFile,
                                 "Record file, one record a line: YYYY-MM-DD HH:MM:SS,data")
                      ->check(CLI::ExistingFile);
  // -1 in the options means not given, so --generate 0 is a real request: it asks for 0 records
  // instead of taking the default store.
  auto* generate =
      app.add_option("--generate", o.generate, "Generate N records, 64 seconds apart from the clock")
          ->transform(WholeNumber(0, 20000));
  // Given both, the generated store would replace the loaded one further down, so the parser
  // refuses the pair.
  records->excludes(generate);
  added.push_back(records);
  added.push_back(generate);
  added.push_back(app.add_option("--record-length", o.recordLength, "Characters in each generated record (default 8)")
                      ->transform(WholeNumber(0, 250))
                      ->needs(generate));
  added.push_back(app.add_option("--start-page", o.startPage,
                                 "First page of the record store (default: the first page it fits from); pages "
                                 "before it are skipped and counted")
                      ->transform(WholeNumber(0, 63)));
  added.push_back(app.add_option("--record-count", o.recordCount,
                                 "Record data count at 0840, decimal or 0x hex, instead of the store's (e.g. "
                                 "0x8000, a count no store can have)"));
  added.push_back(app.add_flag("--any-id", o.anyId, "The unlock opens the reader whatever ID it sends"));
  added.push_back(app.add_flag("--instant", o.instant, "Send replies at once, not at 1200 bit/s (a download still takes about 7 s, the control's classic "
                                              "periods between commands; with --fast about 1 s)"));
  added.push_back(app.add_option("--slow-listener", o.slowListenerMs,
                                 "A reader that needs MS milliseconds after each reply before it listens again; a "
                                 "command that comes sooner is lost")
                      ->transform(WholeNumber(0, 60000)));
  // WriteSimulatorFiles takes an empty name as no file wanted, so an empty value must not get
  // through.
  added.push_back(
      app.add_option("--transcript", o.transcriptFile, "At the end, write every command and reply with its time here")
          ->transform(NotEmpty("a file")));
  added.push_back(app.add_option("--dump", o.dumpFile, "At the end, write the reader's memory here")
                      ->transform(NotEmpty("a file")));
  // Each --fault takes one value, so an argument after it is not swallowed as a second fault.
  added.push_back(app.add_option("--fault", o.faults, "Inject a fault (repeatable): " + sim::Fault::Syntax())
                      ->allow_extra_args(false));
  return added;
}

Result<std::unique_ptr<sim::SimulatedReader>> MakeSimulatedReader(const SimulatedReaderOptions& o,
                                                                  const std::optional<sim::RecordStore>& defaultStore,
                                                                  std::uint32_t defaultId) {
  sim::ReaderSettings settings;
  // An ID of 0 given on the command line must win over defaultId, and the value alone cannot tell
  // it from the field's initial 0.
  settings.id = o.idGiven ? o.id : defaultId;
  settings.acceptAnyId = o.anyId;
  settings.listenAfterReply = static_cast<platform::Micros>(o.slowListenerMs) * platform::kMillisecond;

  std::optional<sim::RecordStore> store;
  if (!o.recordsFile.empty()) {
    Result<sim::RecordStore> loaded = sim::RecordStore::LoadFile(o.recordsFile);
    if (!loaded) return Failure{loaded.Error()};
    store = std::move(*loaded);
  } else if (o.generate < 0) {
    // Generating waits until the clock is settled below, since its records count from it; until
    // then the store stays empty and cannot set the clock.
    store = defaultStore;
  }
  if (!o.clock.empty()) {
    const auto clock = sim::ClockTime::ParseReaderText(o.clock);
    if (!clock) return Failure{"--clock wants yymmddhhmm, a valid date and time, e.g. 9601051430"};
    settings.clock = *clock;
  } else if (store && store->EarliestMinute()) {
    // --clock wins over the records, and with neither the default in ReaderSettings stays. Records
    // whose earliest minute lies in 1990 therefore fail the year check below unless --clock is
    // given.
    settings.clock = *store->EarliestMinute();
  }
  // The reader keeps two-digit years, read back as 1995-2094.
  if (settings.clock.year < 1995 || settings.clock.year > 2094)
    return Failure{"the reader clock " + settings.clock.Format().substr(0, 16) +
                   " lies outside the years a reader can hold, 1995-2094"};
  if (o.generate >= 0) store = sim::RecordStore::Generate(o.generate, o.recordLength, settings.clock);

  auto reader = std::make_unique<sim::SimulatedReader>(settings);
  for (const std::string& spec : o.faults) {
    const auto fault = sim::Fault::Parse(spec);
    if (!fault) return Failure{fault.Error()};
    reader->Faults().Add(*fault);
  }
  if (store) {
    const Result<void> stored =
        store->WriteTo(reader->Model(), o.startPage >= 0 ? std::optional<int>(o.startPage) : std::nullopt);
    if (!stored) return Failure{stored.Error()};
  }
  // Set after the store is written, so that this count is the one that stays.
  if (!o.recordCount.empty()) {
    const std::string& text = o.recordCount;
    // "0x8000" skips two characters and gives 32768. A bare "0x" is too short to count as hex, so
    // it is read as decimal, stops at the x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long count = 0;
    const char* first = text.data() + (hex ? 2 : 0);
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), count, hex ? 16 : 10);
    // The whole text must be used up: "12a" stops early, "-1" does not parse as unsigned, and
    // "70000" exceeds 0xFFFF. The limit also makes the cast below lossless.
    if (ec != std::errc() || end != text.data() + text.size() || first == end || count > 0xFFFF)
      return Failure{"--record-count wants a number 0-65535 (or 0x0000-0xFFFF), not \"" + text + "\""};
    reader->Model().SetRecordCount(static_cast<std::uint16_t>(count));
  }
  return reader;
}

Result<void> WriteSimulatorFiles(const sim::SimulatedReader& reader, const SimulatedReaderOptions& o) {
  // Both are written even when the first fails; the first failure is told.
  Result<void> transcript;
  if (!o.transcriptFile.empty()) transcript = reader.Log().WriteFile(o.transcriptFile);
  Result<void> dump;
  if (!o.dumpFile.empty()) dump = sim::WriteMemoryDump(reader.Model(), o.dumpFile);
  // A failed transcript hides the dump's result; otherwise the dump's result stands, and a file
  // not asked for counts as success.
  return transcript ? dump : transcript;
}

}  // namespace cli
