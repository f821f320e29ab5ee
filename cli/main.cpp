// orvik: talks to an Orvik bar-code reader over a serial port, or serves a
// simulated one. One subcommand a run; see `orvik --help`.
#include <string>
#include <utility>
#include <vector>

#include "cli/ControlVersion.h"
#include "cli/Subcommand.h"
#include "cli/exchange/ProgramFiles.h"

int main(int argc, char** argv) {
  // Named here, so usage lines say "orvik" and not the path it was run by.
  CLI::App app{"orvik: download or initialize an Orvik bar-code reader, or simulate one", "orvik"};
  app.set_version_flag("--version", [] {
    const std::string control = cli::ControlVersion(cli::DefaultControlLibrary());
    return std::string("orvik ") + ORVIK_VERSION + ", control " + (control.empty() ? "(library not found)" : control);
  });
  app.require_subcommand(1);
  // Bad usage is one line: what was wrong.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("orvik: ") + e.what() + " (see --help)\n";
  });
  std::vector<std::pair<CLI::App*, cli::Subcommand::Runner>> runners;
  for (const cli::Subcommand& command : cli::Subcommands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.description);
    runners.emplace_back(sub, command.setup(*sub));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help is a clean exit; anything else is bad usage.
    return app.exit(e) == 0 ? 0 : cli::kUsageError;
  }
  for (auto& [sub, run] : runners) {
    if (sub->parsed()) return run();
  }
  return cli::kUsageError;
}
