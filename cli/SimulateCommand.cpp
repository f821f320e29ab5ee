// orvik simulate: serves a simulated reader on a pseudo-terminal until
// SIGINT or SIGTERM. The terminal's device path is the first line of
// standard output, so another program (or `orvik download --device`) can
// open it as a serial port.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Subcommand.h"
#include "platform/EventLoop.h"
#include "sim/Fault.h"
#include "sim/MemoryDump.h"
#include "sim/PtyAttachment.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"

namespace {

struct SimulateOptions {
  std::uint32_t id = 0;
  std::string clock;
  std::string recordsFile;
  int generate = -1;
  int recordLength = 8;
  int startPage = -1;
  bool anyId = false;
  bool instant = false;
  std::string transcriptFile;
  std::string dumpFile;
  std::vector<std::string> faults;
};

int Fail(const std::string& message, int status = cli::kUsageError) {
  std::fprintf(stderr, "orvik simulate: %s\n", message.c_str());
  return status;
}

int RunSimulate(const SimulateOptions& o) {
  sim::ReaderSettings settings;
  settings.id = o.id;
  settings.acceptAnyId = o.anyId;

  std::optional<sim::RecordStore> store;
  std::string error;
  if (!o.recordsFile.empty()) {
    store = sim::RecordStore::LoadFile(o.recordsFile, error);
    if (!store) return Fail(error);
  }
  if (!o.clock.empty()) {
    const auto clock = sim::ClockTime::ParseReaderText(o.clock);
    if (!clock) return Fail("--clock wants yymmddhhmm, a valid date and time, e.g. 9601051430");
    settings.clock = *clock;
  } else if (store && store->EarliestMinute()) {
    settings.clock = *store->EarliestMinute();
  }
  // The reader keeps two-digit years, read back as 1995-2094.
  if (settings.clock.year < 1995 || settings.clock.year > 2094)
    return Fail("the reader clock " + settings.clock.Format().substr(0, 16) +
                " lies outside the years a reader can hold, 1995-2094");
  if (o.generate >= 0) store = sim::RecordStore::Generate(o.generate, o.recordLength, settings.clock);

  sim::SimulatedReader reader(settings);
  for (const std::string& spec : o.faults) {
    const auto fault = sim::Fault::Parse(spec, error);
    if (!fault) return Fail(error);
    reader.Faults().Add(*fault);
  }
  if (store) {
    error = store->WriteTo(reader.Model(), o.startPage >= 0 ? std::optional<int>(o.startPage) : std::nullopt);
    if (!error.empty()) return Fail(error);
  }

  // The signals become readable events on the loop, so the loop ends
  // cleanly and the transcript and dump are written.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return Fail("cannot block SIGINT and SIGTERM", 1);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) return Fail("cannot watch SIGINT and SIGTERM", 1);

  platform::EventLoop& loop = platform::EventLoop::Current();
  loop.UseRealClock();
  loop.WatchFd(signals, POLLIN, [&loop, signals](short) {
    signalfd_siginfo info;
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    loop.Quit(0);
  });

  sim::PtyAttachment pty(reader, {o.instant, 1200});
  error = pty.Open();
  if (!error.empty()) return Fail(error, 1);
  std::printf("%s\n", pty.DevicePath().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "orvik simulate: reader ID %u, clock %s, %zu records, %u bytes counted; Ctrl-C ends\n",
               static_cast<unsigned>(reader.Model().ReaderId()), settings.clock.Format().substr(0, 16).c_str(),
               sim::RecordStore::ReadFrom(reader.Model()).Records().size(),
               static_cast<unsigned>(reader.Model().RecordCount()));

  loop.Run();

  pty.Close();
  loop.UnwatchFd(signals);
  close(signals);
  int status = 0;
  if (!o.transcriptFile.empty()) {
    error = reader.Log().WriteFile(o.transcriptFile);
    if (!error.empty()) status = Fail(error, 1);
  }
  if (!o.dumpFile.empty()) {
    error = sim::WriteMemoryDump(reader.Model(), o.dumpFile);
    if (!error.empty()) status = Fail(error, 1);
  }
  return status;
}

cli::Subcommand::Runner SetUpSimulate(CLI::App& app) {
  auto o = std::make_shared<SimulateOptions>();
  app.add_option("--id", o->id, "Reader ID stored at 084C (default 0); the unlock must send it or 0");
  app.add_option("--clock", o->clock,
                 "Reader clock as yymmddhhmm (default: the first record's minute, else 9601051430)");
  auto* records = app.add_option("--records", o->recordsFile,
                                 "Record file, one record a line: YYYY-MM-DD HH:MM:SS,data")
                      ->check(CLI::ExistingFile);
  auto* generate =
      app.add_option("--generate", o->generate, "Generate N records, 64 seconds apart from the clock")
          ->check(CLI::Range(0, 20000));
  records->excludes(generate);
  app.add_option("--record-length", o->recordLength, "Characters in each generated record (default 8)")
      ->check(CLI::Range(0, 250))
      ->needs(generate);
  app.add_option("--start-page", o->startPage,
                 "First page of the record store (default: the first page it fits from); pages before it are "
                 "skipped and counted")
      ->check(CLI::Range(0, 63));
  app.add_flag("--any-id", o->anyId, "The unlock opens the reader whatever ID it sends");
  app.add_flag("--instant", o->instant, "Send replies at once, not at 1200 bit/s");
  app.add_option("--transcript", o->transcriptFile, "At the end, write every command and reply with its time here");
  app.add_option("--dump", o->dumpFile, "At the end, write the reader's memory here");
  app.add_option("--fault", o->faults, "Inject a fault (repeatable): " + sim::Fault::Syntax())
      ->allow_extra_args(false);
  return [o] { return RunSimulate(*o); };
}

const bool kRegistered = cli::RegisterSubcommand(
    {"simulate", "Serve a simulated reader on a pseudo-terminal; its path is the first line printed", SetUpSimulate});

}  // namespace
