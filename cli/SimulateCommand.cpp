// orvik simulate: serves a simulated reader on a pseudo-terminal until
// SIGINT or SIGTERM. The terminal's device path is the first line of
// standard output, so another program (or `orvik download --device`) can
// open it as a serial port. SIGUSR1 takes the reader out of its cradle (the
// terminal stays, nothing is answered) and SIGUSR2 puts it back.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/simulate/SampleRecords.h"
#include "cli/simulate/SimulatedReaderSetup.h"
#include "cli/Subcommand.h"
#include "platform/loop/EventLoop.h"
#include "sim/PtyAttachment.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"

namespace {

int Fail(const std::string& message, int status = cli::kUsageError) {
  std::fprintf(stderr, "orvik simulate: %s\n", message.c_str());
  return status;
}

int RunSimulate(const cli::SimulatedReaderOptions& o) {
  // Without --records or --generate it holds the same sample store as
  // `download --simulate`, so the two can be compared.
  Result<std::unique_ptr<sim::SimulatedReader>> made = cli::MakeSimulatedReader(o, cli::SampleRecords(), 0);
  if (!made) return Fail(made.Error());
  sim::SimulatedReader& reader = **made;

  // The signals become readable events on the loop, so the loop ends
  // cleanly and the transcript and dump are written.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);
  sigaddset(&stopSignals, SIGUSR2);
  if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return Fail("cannot block SIGINT and SIGTERM", 1);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) return Fail("cannot watch SIGINT and SIGTERM", 1);

  platform::EventLoop& loop = platform::EventLoop::Current();
  loop.UseRealClock();
  sim::PtyAttachment pty(reader, {o.instant, 1200});
  loop.WatchFd(signals, POLLIN, [&loop, &pty, signals](short) {
    signalfd_siginfo info;
    bool stop = false;
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGUSR1 || info.ssi_signo == SIGUSR2) {
        pty.SetDocked(info.ssi_signo == SIGUSR2);
        std::fprintf(stderr, "orvik simulate: reader %s\n", pty.Docked() ? "docked" : "taken out of its cradle");
      } else {
        stop = true;
      }
    }
    if (stop) loop.Quit(0);
  });

  if (const Result<void> opened = pty.Open(); !opened) return Fail(opened.Error(), 1);
  std::printf("%s\n", pty.DevicePath().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "orvik simulate: reader ID %u, clock %s, %zu records, %u bytes counted; Ctrl-C ends\n",
               static_cast<unsigned>(reader.Model().ReaderId()),
               reader.Model().Clock() ? reader.Model().Clock()->Format().substr(0, 16).c_str() : "(none)",
               sim::RecordStore::ReadFrom(reader.Model()).Records().size(),
               static_cast<unsigned>(reader.Model().RecordCount()));

  loop.Run();

  pty.Close();
  loop.UnwatchFd(signals);
  close(signals);
  const Result<void> written = cli::WriteSimulatorFiles(reader, o);
  return written ? 0 : Fail(written.Error(), 1);
}

cli::Subcommand::Runner SetUpSimulate(CLI::App& app) {
  auto o = std::make_shared<cli::SimulatedReaderOptions>();
  cli::AddSimulatedReaderFlags(app, *o, "--id");
  return [o] { return RunSimulate(*o); };
}

const bool kRegistered = cli::RegisterSubcommand(
    {"simulate", "Serve a simulated reader on a pseudo-terminal; its path is the first line printed (the sample store of download --simulate unless --records or --generate)", SetUpSimulate});

}  // namespace
