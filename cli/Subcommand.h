// The subcommands of the orvik program. Each lives in a file of its own and
// registers itself from a static object there:
//
//   const bool kRegistered = cli::RegisterSubcommand(
//       {"simulate", "Serve a simulated reader on a pseudo-terminal", SetUpSimulate});
//
// where the setup adds the subcommand's options to its CLI11 app and returns
// what runs it once the command line has been parsed. The runner's result is
// the program's exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/terminal/ExitStatus.h"

namespace cli {

struct Subcommand {
  using Runner = std::function<int()>;
  using Setup = std::function<Runner(CLI::App& app)>;
  std::string name;
  std::string description;
  Setup setup;
};

bool RegisterSubcommand(Subcommand command);
// In name order.
std::vector<Subcommand> Subcommands();

}  // namespace cli
