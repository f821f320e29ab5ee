// Preparing the program list from a reader program file of about 1 MB, most
// of it remarks, with 50 program lines spread through it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "files/ProgramList.h"
#include "tests/support/TempDir.h"

namespace {

// Builds a program file just over 1 MiB in memory and times how PrepareProgramList turns it into a
// list. The file goes to a temporary folder once, before the timed loop, and all iterations share
// one DiskFile and one ProgramList.
std::string MakeProgramFile() {
  std::string bytes;
  int written = 0;
  for (int line = 0; bytes.size() < 1024 * 1024; ++line) {
    if (line % 300 == 0 && written < 50) {
      char command[96];
      std::snprintf(command, sizeof command, "W %04X.20:%s\r\n", 0x0B00 + 0x20 * written,
                    "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
      bytes += command;
      ++written;
    } else {
      bytes += "; remark: what the next lines of the reader program do, and why   \r\n";
    }
  }
  return bytes;
}

void BM_PrepareProgramListFrom1MB(benchmark::State& state) {
  const TempDir folder;
  if (!folder.Ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string bytes = MakeProgramFile();
  const std::string path = folder.Write("program.txt", bytes);
  const DynString name(path.c_str());
  DiskFile file;
  ProgramList list;
  for (auto _ : state) {
    const bool ok = PrepareProgramList(name, file, list);
    benchmark::DoNotOptimize(ok);
    if (!ok || list.lineCount != 50) state.SkipWithError("preparation failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PrepareProgramListFrom1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
