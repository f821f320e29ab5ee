// The classic and the fast timing profile side by side, in real time: for a
// store of N bytes, `orvik download` and then `orvik download --fast`, each
// over its own pseudo-terminal against `orvik simulate`, which paces its
// replies at 1200 bit/s and writes its transcript. For each run:
//   <profile>_s         wall time from spawning orvik download to its exit;
//   <profile>_line_s    the line time of that run's own commands and
//                       replies, from the transcript: the replies at 11
//                       bits a character at 1200 bit/s, the commands (CR LF
//                       included) at the pace a pseudo-terminal gives them,
//                       the session's 1 ms a character (a pty carries the
//                       PC's side at once);
//   <profile>_per_line  wall over line time (goal for fast: within 1.05);
//   <profile>_commands  the commands the reader saw;
// and for the classic profile its schedule, line time plus the timer
// periods the session waits through (from the same Download on the virtual
// clock): classic_per_schedule (goal: within 1.01). fast_per_classic is the
// gain (goal for the full store: under 0.45).
//
// Each run's rows (written to a pipe, so no disk flush per record weighs on
// either profile) are counted: a run that lost or repeated a record, or
// exited other than 0, fails the case.
//
// Real time, once: the 2,048-byte case takes about 3 minutes, the full
// store (13,056 bytes) about 20 (13 of them classic). Not run in CI.
//   build/bin/timing_profiles --benchmark_filter=/2048
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/DownloadRig.h"
#include "sim/Transcript.h"
#include "tests/support/TempDir.h"

namespace {

using namespace benchrig;

struct LineTime {
  double seconds = 0;
  std::size_t commands = 0;
};

LineTime LineTimeOf(const sim::Transcript& transcript) {
  LineTime t;
  std::size_t commandCharacters = 0;
  std::size_t replyCharacters = 0;
  for (const sim::Transcript::Entry& e : transcript.Entries()) {
    if (e.direction == sim::Transcript::Direction::FromPc) {
      commandCharacters += e.text.size() + 2;  // framed without its CR LF
      ++t.commands;
    }
    if (e.direction == sim::Transcript::Direction::ToPc) replyCharacters += e.text.size();
  }
  t.seconds = LineSeconds(replyCharacters) + static_cast<double>(commandCharacters) / 1000.0;
  return t;
}

struct ProfileRun {
  std::string failure;  // empty when the run went well
  double wallSeconds = 0;
  LineTime line;
};

// Record rows of CSV text: every line but the header and the clock's.
std::size_t RecordRows(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::size_t rows = 0;
  while (std::getline(in, line)) {
    if (line.rfind("1,", 0) == 0) ++rows;
  }
  return rows;
}

// `orvik download` with its rows on a pipe, read to the end meanwhile.
ChildResult DownloadIntoPipe(const std::string& device, const std::vector<std::string>& flags, std::string& rows) {
  std::vector<std::string> argv = {ProgramDirectory() + "/orvik", "download", "--device", device, "--id",
                                   std::to_string(kReaderId), "--no-error-box"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  return RunMeasured(argv, &rows);
}

ProfileRun RunProfile(int bytes, bool fast, const std::string& directory) {
  ProfileRun run;
  const std::string name = std::to_string(bytes) + (fast ? "-fast" : "-classic");
  const std::string transcriptPath = directory + "/" + name + ".transcript";
  SimulatorProcess simulator(bytes, {"--transcript", transcriptPath});
  if (!simulator.Ok()) {
    run.failure = "orvik simulate did not start";
    return run;
  }
  std::vector<std::string> flags;
  if (fast) flags.push_back("--fast");
  std::string rows;
  const ChildResult result = DownloadIntoPipe(simulator.DevicePath(), flags, rows);
  simulator.Stop();
  if (result.status != 0) {
    run.failure = name + ": orvik download exited with " + std::to_string(result.status);
    return run;
  }
  const std::size_t expected = static_cast<std::size_t>(bytes / kRecordBytes);
  if (RecordRows(rows) != expected) {
    run.failure = name + ": " + std::to_string(RecordRows(rows)) + " rows for " + std::to_string(expected) +
                  " records";
    return run;
  }
  const auto transcript = sim::Transcript::ReadFile(transcriptPath);
  if (!transcript) {
    run.failure = name + ": the simulator's transcript cannot be read";
    return run;
  }
  run.wallSeconds = result.wallSeconds;
  run.line = LineTimeOf(*transcript);
  return run;
}

void BM_TimingProfiles(benchmark::State& state) {
  const int bytes = static_cast<int>(state.range(0));
  const TempDir folder;
  if (!folder.Ok()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string& directory = folder.Path();
  for (auto _ : state) {
    // The classic schedule, from the same Download on the virtual clock.
    StepRig rig;
    const std::string why = rig.Reader().Load(StoreOf(bytes), StartPageFor(bytes)).Error();
    if (!why.empty() || !rig.Download()) {
      state.SkipWithError(why.empty() ? "the virtual Download failed" : why.c_str());
      break;
    }
    const double periods = static_cast<double>(rig.TimerPeriods()) / kSecond;
    const double schedule =
        LineSeconds(rig.ReplyCharacters()) + periods + static_cast<double>(rig.CommandCharacters()) / 1000.0;

    const ProfileRun classic = RunProfile(bytes, false, directory);
    const ProfileRun fast = RunProfile(bytes, true, directory);
    if (!classic.failure.empty() || !fast.failure.empty()) {
      state.SkipWithError((classic.failure + " " + fast.failure).c_str());
      break;
    }
    state.counters["records"] = bytes / kRecordBytes;
    state.counters["classic_s"] = classic.wallSeconds;
    state.counters["classic_line_s"] = classic.line.seconds;
    state.counters["classic_per_line"] = classic.wallSeconds / classic.line.seconds;
    state.counters["classic_schedule_s"] = schedule;
    state.counters["classic_per_schedule"] = classic.wallSeconds / schedule;
    state.counters["classic_commands"] = static_cast<double>(classic.line.commands);
    state.counters["fast_s"] = fast.wallSeconds;
    state.counters["fast_line_s"] = fast.line.seconds;
    state.counters["fast_per_line"] = fast.wallSeconds / fast.line.seconds;
    state.counters["fast_commands"] = static_cast<double>(fast.line.commands);
    state.counters["fast_per_classic"] = fast.wallSeconds / classic.wallSeconds;
  }
}
BENCHMARK(BM_TimingProfiles)->Arg(2048)->Arg(13056)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Which block size the fast profile reads fastest: a full store (13,056
// bytes from page 13) on the virtual clock, whose line carries both sides at
// 1200 bit/s as a real serial line does, in reads of N bytes (32 is the
// classic size; 0x42 = 66 the largest read the exchange makes, the map's).
//   virtual_s   the Download's time;
//   reads       block reads sent;
//   crossing    reads that cross a page boundary.
void BM_FastBlockSize(benchmark::State& state) {
  const auto blockBytes = static_cast<std::int16_t>(state.range(0));
  constexpr int kFullStore = 13056;
  for (auto _ : state) {
    StepRig rig;
    const std::string why = rig.Reader().Load(StoreOf(kFullStore), StartPageFor(kFullStore)).Error();
    if (!why.empty() || !rig.Download(TimingProfile::Fast, blockBytes) || rig.Records() != kFullStore / kRecordBytes) {
      state.SkipWithError("the Download failed or lost records");
      break;
    }
    int reads = 0;
    int crossing = 0;
    for (const std::string& command : rig.Reader().Log().Commands()) {
      if (command.rfind("R ", 0) != 0 || command.compare(2, 2, "08") == 0) continue;
      ++reads;
      const int address = std::stoi(command.substr(2, 4), nullptr, 16);
      const int bytes = std::stoi(command.substr(7, 2), nullptr, 16);
      if (address / 256 != (address + bytes - 1) / 256) ++crossing;
    }
    state.counters["virtual_s"] = static_cast<double>(rig.Duration()) / kSecond;
    state.counters["reads"] = reads;
    state.counters["crossing"] = crossing;
  }
}
BENCHMARK(BM_FastBlockSize)->Arg(32)->Arg(48)->Arg(64)->Arg(66)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
