// orvik simulate: serves a simulated reader on a pseudo-terminal until
// SIGINT or SIGTERM. The terminal's device path is the first line of
// standard output, so another program (or `orvik download --device`) can
// open it as a serial port. SIGUSR1 takes the reader out of its cradle (the
// terminal stays, nothing is answered) and SIGUSR2 puts it back; with
// --cradle NAME the same is `orvik simulate undock NAME` / `dock NAME`, and
// NAME is a link to the terminal in the cradle folder.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/simulate/Cradle.h"
#include "cli/simulate/SampleRecords.h"
#include "cli/simulate/SimulatedReaderSetup.h"
#include "cli/Subcommand.h"
#include "platform/loop/EventLoop.h"
#include "sim/PtyAttachment.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"

namespace {

// Runs a simulated reader behind a pseudo-terminal, or asks a running one to dock or undock.
// SetUpSimulate builds the options and picks RunSimulate or RunDock after parsing. RunSimulate
// puts everything on one event loop: the terminal, a signalfd for the signals, and the named
// cradle's socket if there is one. Signals and cradle requests change the docked state through the
// same function, and the simulator's files are written once the loop has ended.
int Fail(const std::string& message, int status = cli::kUsageError) {
  std::fprintf(stderr, "orvik simulate: %s\n", message.c_str());
  return status;
}

// Filled either by the simulate options or by the dock and undock subcommands, which share one
// instance.
struct CradleOptions {
  std::string name;    // --cradle, or the NAME of dock/undock
  std::string folder;  // --cradle-dir
  bool undocked = false;
};

int RunSimulate(const cli::SimulatedReaderOptions& o, const CradleOptions& c) {
  std::string folder;
  // The name and folder are settled before the reader is made, so a bad name fails before any
  // terminal exists.
  if (!c.name.empty()) {
    if (!cli::Cradle::IsName(c.name)) return Fail("'" + c.name + "' is not a cradle name (letters, digits, - _ .)");
    Result<std::string> found = cli::Cradle::Folder(c.folder);
    if (!found) return Fail(found.Error(), 1);
    folder = *found;
  }
  // Without --records or --generate it holds the same sample store as
  // `download --simulate`, so the two can be compared.
  Result<std::unique_ptr<sim::SimulatedReader>> made = cli::MakeSimulatedReader(o, cli::SampleRecords(), 0);
  // Fails with the usage status, the default of Fail, as the reader is built from the command
  // line's options.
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
  // Blocking has to come first: an unblocked signal would take its default action, which for all
  // four ends the process, instead of waiting to be read from the signalfd.
  if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return Fail("cannot block SIGINT and SIGTERM", 1);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) return Fail("cannot watch SIGINT and SIGTERM", 1);

  platform::EventLoop& loop = platform::EventLoop::Current();
  loop.UseRealClock();
  sim::PtyAttachment pty(reader, {o.instant, 1200});
  const auto setDocked = [&pty](bool docked) {
    // The message reads the state back from the terminal, so it reports what holds after the
    // change.
    pty.SetDocked(docked);
    std::fprintf(stderr, "orvik simulate: reader %s\n", pty.Docked() ? "docked" : "taken out of its cradle");
  };
  loop.WatchFd(signals, POLLIN, [&loop, &setDocked, signals](short) {
    signalfd_siginfo info;
    bool stop = false;
    // Reads until nothing is pending; the descriptor is non-blocking, so the last read fails
    // instead of stalling the loop. Each pass handles one signal.
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGUSR1 || info.ssi_signo == SIGUSR2) {
        setDocked(info.ssi_signo == SIGUSR2);
      } else {
        stop = true;
      }
    }
    // Quits only after the pending signals are drained, so a dock or undock read along with SIGINT
    // is still carried out.
    if (stop) loop.Quit(0);
  });

  if (const Result<void> opened = pty.Open(); !opened) return Fail(opened.Error(), 1);
  // Done before the path is printed, so a program that waits for that line finds the reader
  // already out of its cradle.
  if (c.undocked) pty.SetDocked(false);
  std::unique_ptr<cli::Cradle> cradle;
  if (!c.name.empty()) {
    // The link needs the device path, so the terminal must be open by now.
    Result<std::unique_ptr<cli::Cradle>> made = cli::Cradle::Open(folder, c.name, pty.DevicePath());
    if (!made) return Fail(made.Error(), 1);
    cradle = std::move(*made);
    loop.WatchFd(cradle->ListenFd(), POLLIN, [&](short) {
      cradle->Accept([&](int request) {
        // A negative request changes nothing and only gets the state back. Otherwise 1 docks and
        // any other value undocks, and a request for the present state is skipped: 1 to a docked
        // reader prints no message but is still answered "docked".
        if (request >= 0 && (request == 1) != pty.Docked()) setDocked(request == 1);
        return std::string(pty.Docked() ? "docked" : "undocked");
      });
    });
  }
  std::printf("%s\n", pty.DevicePath().c_str());
  // Into a pipe, standard output is held in a buffer; without the flush a program waiting for the
  // path would not get it while the loop runs.
  std::fflush(stdout);
  if (cradle)
    std::fprintf(stderr, "orvik simulate: cradle %s is %s (orvik simulate dock|undock %s)\n", c.name.c_str(),
                 cradle->LinkPath().c_str(), c.name.c_str());
  if (c.undocked) std::fprintf(stderr, "orvik simulate: reader out of its cradle until docked\n");
  // Goes to standard error, so the path stays the only line on standard output.
  std::fprintf(stderr, "orvik simulate: reader ID %u, clock %s, %zu records, %u bytes counted; Ctrl-C ends\n",
               static_cast<unsigned>(reader.Model().ReaderId()),
               reader.Model().Clock() ? reader.Model().Clock()->Format().substr(0, 16).c_str() : "(none)",
               sim::RecordStore::ReadFrom(reader.Model()).Records().size(),
               static_cast<unsigned>(reader.Model().RecordCount()));

  loop.Run();

  // The descriptor is taken off the loop while the cradle still exists to name it; only then is
  // the cradle destroyed.
  if (cradle) loop.UnwatchFd(cradle->ListenFd());
  cradle.reset();
  pty.Close();
  loop.UnwatchFd(signals);
  close(signals);
  // Comes after the loop and the terminal are done, so the files show the reader's final state. A
  // failure here turns an otherwise normal end into status 1.
  const Result<void> written = cli::WriteSimulatorFiles(reader, o);
  return written ? 0 : Fail(written.Error(), 1);
}

// Runs as a separate short process: it finds the running simulator by folder and name, sends the
// request and prints the answer, such as "desk: docked".
int RunDock(const CradleOptions& c, bool dock) {
  const char* verb = dock ? "dock" : "undock";
  if (!cli::Cradle::IsName(c.name))
    return Fail(std::string(verb) + ": '" + c.name + "' is not a cradle name (letters, digits, - _ .)");
  Result<std::string> folder = cli::Cradle::Folder(c.folder);
  if (!folder) return Fail(std::string(verb) + ": " + folder.Error(), 1);
  // The folder must be the one the simulator was started with, so a --cradle-dir given there has
  // to be repeated here.
  Result<std::string> answer = cli::Cradle::Ask(*folder, c.name, dock);
  if (!answer) return Fail(std::string(verb) + ": " + answer.Error(), 1);
  std::printf("%s: %s\n", c.name.c_str(), answer->c_str());
  return 0;
}

constexpr char kCradleDirHelp[] =
    "The folder of the cradles (default $XDG_RUNTIME_DIR/orvik-cradles, else /tmp/orvik-cradles-UID)";

cli::Subcommand::Runner SetUpSimulate(CLI::App& app) {
  // Both sets of options are shared with the runner, since parsing writes to them after this
  // function has returned.
  auto o = std::make_shared<cli::SimulatedReaderOptions>();
  auto c = std::make_shared<CradleOptions>();
  cli::AddSimulatedReaderFlags(app, *o, "--id");
  app.add_option("--cradle", c->name,
                 "Name the reader's cradle: a link NAME to the terminal in the cradle folder (open it as the "
                 "device), and `orvik simulate dock|undock NAME` put the reader in and take it out")
      ->type_name("NAME");
  app.add_option("--cradle-dir", c->folder, kCradleDirHelp)->type_name("DIR");
  app.add_flag("--undocked", c->undocked, "Start with the reader out of its cradle: nothing is answered until it is docked");
  app.footer(
      "The reader leaves its cradle on SIGUSR1 and is put back on SIGUSR2 (the terminal stays open; out of its "
      "cradle nothing is answered), or with --cradle NAME by `orvik simulate undock NAME` and "
      "`orvik simulate dock NAME`. SIGINT or SIGTERM ends it.");
  auto* dock = app.add_subcommand("dock", "Put the reader of a cradle (orvik simulate --cradle NAME) into it");
  auto* undock = app.add_subcommand("undock", "Take the reader of a cradle (orvik simulate --cradle NAME) out of it");
  for (CLI::App* sub : {dock, undock}) {
    // Stored in the same field as --cradle, so RunDock and RunSimulate read the name from one
    // place.
    sub->add_option("NAME", c->name, "The cradle's name")->required();
    sub->add_option("--cradle-dir", c->folder, kCradleDirHelp)->type_name("DIR");
  }
  // Which subcommand was given is known only after parsing, so the choice is made when the runner
  // is called. With neither, the simulator itself runs.
  return [o, c, dock, undock] {
    if (dock->parsed()) return RunDock(*c, true);
    if (undock->parsed()) return RunDock(*c, false);
    return RunSimulate(*o, *c);
  };
}

const bool kRegistered = cli::RegisterSubcommand(
    {"simulate", "Serve a simulated reader on a pseudo-terminal; its path is the first line printed (the sample store of download --simulate unless --records or --generate)", SetUpSimulate});

}  // namespace
