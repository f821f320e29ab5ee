#include "cli/Subcommand.h"

#include <algorithm>

namespace cli {
namespace {

// Built on first use, so registrations from any file's static objects find it.
std::vector<Subcommand>& Registry() {
  static std::vector<Subcommand> registry;
  return registry;
}

}  // namespace

bool RegisterSubcommand(Subcommand command) {
  Registry().push_back(std::move(command));
  return true;
}

std::vector<Subcommand> Subcommands() {
  std::vector<Subcommand> all = Registry();
  std::sort(all.begin(), all.end(), [](const Subcommand& a, const Subcommand& b) { return a.name < b.name; });
  return all;
}

}  // namespace cli
