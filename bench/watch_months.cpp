// A docking station for months, on the virtual clock: one port's
// PortWatcher (the control on a virtual line, as `orvik watch` drives it)
// storing into a SQLite file through the store's worker, while reader after
// reader is docked, downloaded, taken out and replaced by the next. Every
// docking is a reader of its own (one of 50 IDs, a fresh simulated reader
// each time, so the simulator's transcript does not grow with the run);
// every reader holds 8 new records.
//
// At every 1,000 dockings the process's resident size (current and peak),
// its open descriptors, the database file's size and its growth per record
// since the last mark are printed; the counters hold the first and last
// marks. Flat: the size and descriptors at 10,000 dockings as at 1,000, and
// the same bytes per record at every mark.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/DownloadRig.h"
#include "cli/ports/DeviceAppearance.h"
#include "cli/store/PortRecords.h"
#include "cli/watch/PortWatcher.h"
#include "cli/watch/WatchLog.h"
#include "host/Control.h"
#include "host/Host.h"
#include "platform/comm/DeviceTable.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/gdi/Painting.h"
#include "platform/loop/EventLoop.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"
#include "sim/VirtualLineAttachment.h"
#include "store/StoreWorker.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kDockings = 10000;
constexpr int kMark = 1000;
constexpr int kRecordsEach = 8;
constexpr int kReaders = 50;

long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return -1;
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n - 1;  // the directory's own
}

long FileBytes(const std::string& path) {
  long total = 0;
  for (const char* suffix : {"", "-wal", "-journal"}) {
    struct stat st {};
    if (stat((path + suffix).c_str(), &st) == 0) total += st.st_size;
  }
  return total;
}

struct Station {
  std::unique_ptr<sim::SimulatedReader> reader;
  std::unique_ptr<sim::VirtualLineAttachment> line;

  // The next reader in the cradle, holding its own new records.
  void Dock(int docking) {
    line.reset();
    sim::ReaderSettings settings;
    settings.id = static_cast<std::uint32_t>(1 + docking % kReaders);
    settings.acceptAnyId = true;
    reader = std::make_unique<sim::SimulatedReader>(settings);
    sim::RecordStore store;
    const sim::ClockTime clock = benchrig::ReaderClock();
    for (int k = 0; k < kRecordsEach; ++k)
      store.Add({sim::ClockTime::FromSeconds(clock.ToSeconds() + 64 * k),
                 "D" + std::to_string(docking) + "-" + std::to_string(k)});
    static_cast<void>(store.WriteTo(reader->Model()));
    line = std::make_unique<sim::VirtualLineAttachment>(*reader);
    platform::AttachVirtualLine(1, line->Line());
  }
};

void BM_WatchForMonths(benchmark::State& state) {
  for (auto _ : state) {
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    platform::EventLoop& loop = platform::EventLoop::Current();
    loop.UseVirtualClock(platform::LocalTime{2025, 6, 2, 8, 0, 0, 0});
    const TempDir dir;
    const std::string db = dir.File("records.db");
    {
      auto worker = store::StoreWorker::Start(db, {});
      if (!worker) {
        state.SkipWithError(worker.Error().c_str());
        return;
      }
      cli::PortRecords records(worker->get(), "", store::RecordFormat::Csv);
      vbhost::Host host;
      auto library = host.LoadControl(benchrig::ProgramDirectory() + "/liborvik.so", true);
      if (!library) {
        state.SkipWithError(library.Error().c_str());
        return;
      }
      vbhost::Form& form = host.CreateForm("Docks", 220, 80);
      auto control = form.PlaceControl(*(*library)->FindModel("Orvik"), 10, 10, 200, 60);
      if (!control) {
        state.SkipWithError(control.Error().c_str());
        return;
      }
      std::ofstream(dir.File("dock")) << "";
      cli::DeviceAppearance devices;
      static_cast<void>(devices.Start());
      const int logFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      const cli::WatchLog log(true, logFd);
      cli::PortWatcher::Settings settings;
      settings.port = 1;
      settings.device = dir.File("dock");
      Station station;
      station.Dock(0);
      cli::PortWatcher watcher(
          **control, **library, settings,
          [&records](const store::DownloadStart& start) { return records.Open(start); }, devices, log, [] {});
      platform::SetTextRunObserver([&](HWND hwnd, const platform::TextRun& run) {
        if (hwnd == (*control)->Window()) watcher.OnControlText(run.text);
      });
      if (!watcher.Configure()) {
        state.SkipWithError("the control refused a property");
        return;
      }
      watcher.Start();
      long firstRss = 0, firstFds = 0;
      long lastBytes = FileBytes(db);
      double firstPerRecord = 0, lastPerRecord = 0;
      std::fprintf(stderr, "%9s %10s %10s %6s %12s %14s %10s\n", "dockings", "rss_kib", "peak_kib", "fds", "db_bytes",
                   "bytes/record", "virtual_h");
      for (int i = 0; i < kDockings; ++i) {
        using State = cli::PortWatcher::State;
        const bool stored = loop.RunUntil(
            [&] { return watcher.Downloads() == static_cast<std::size_t>(i + 1) && watcher.CurrentState() == State::Docked; },
            10 * 60 * platform::kSecond);
        if (!stored || watcher.LastResult().records != static_cast<std::size_t>(kRecordsEach)) {
          state.SkipWithError(("docking " + std::to_string(i) + " was not stored whole").c_str());
          return;
        }
        station.line->SetDocked(false);
        if (!loop.RunUntil([&] { return watcher.CurrentState() == State::Empty && !watcher.Running(); },
                           10 * 60 * platform::kSecond)) {
          state.SkipWithError("a reader taken out was not noticed");
          return;
        }
        station.Dock(i + 1);
        if ((i + 1) % kMark == 0) {
          const long rss = StatusKiB("VmRSS:");
          const long fds = OpenDescriptors();
          const long bytes = FileBytes(db);
          const double perRecord = static_cast<double>(bytes - lastBytes) / (kMark * kRecordsEach);
          lastBytes = bytes;
          std::fprintf(stderr, "%9d %10ld %10ld %6ld %12ld %14.1f %10.1f\n", i + 1, rss, StatusKiB("VmHWM:"), fds,
                       bytes, perRecord, static_cast<double>(loop.Now()) / 3600e6);
          if (i + 1 == kMark) {
            firstRss = rss;
            firstFds = fds;
            firstPerRecord = perRecord;
          }
          lastPerRecord = perRecord;
          state.counters["rss_kib_first"] = static_cast<double>(firstRss);
          state.counters["rss_kib_last"] = static_cast<double>(rss);
          state.counters["fds_first"] = static_cast<double>(firstFds);
          state.counters["fds_last"] = static_cast<double>(fds);
          state.counters["bytes_per_record_first"] = firstPerRecord;
          state.counters["bytes_per_record_last"] = lastPerRecord;
        }
      }
      watcher.Stop();
      loop.RunUntil([&] { return watcher.Stopped(); }, 60 * platform::kSecond);
      platform::SetTextRunObserver(nullptr);
      ::close(logFd);
    }
    platform::ResetPlatform();
  }
}
BENCHMARK(BM_WatchForMonths)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
