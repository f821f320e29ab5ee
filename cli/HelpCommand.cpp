// orvik help [NAME]: the help topic of one of the control's properties or
// events, from the help file beside the control library; without a name,
// the program's subcommands, then the help file's index; with a
// subcommand's name, that subcommand's help.
#include <cstdio>
#include <memory>
#include <string>
#include <strings.h>

#include "cli/exchange/ProgramFiles.h"
#include "cli/Subcommand.h"
#include "cli/terminal/OptionChecks.h"
#include "platform/dialogs/Help.h"

namespace {

// What the program does with a property, beside what the control does.
constexpr const char* kFormatsNote =
    "In orvik: without --date-format and --time-format, rows carry ISO 8601 dates (2025-06-02) and 24-hour\n"
    "times with seconds (13:21:00), read losslessly from the control's formats 4 and 3; with either flag,\n"
    "the control's own texts exactly.\n";

const char* ProgramNote(const std::string& topic) {
  if (topic == "vFormatDate" || topic == "vFormatTime" || topic == "ComInput") return kFormatsNote;
  return nullptr;
}

struct HelpOptions {
  std::string name;
  std::string library;
};

int RunHelp(const HelpOptions& o) {
  // A subcommand's name shows that subcommand's own help, as --help does.
  for (const cli::Subcommand& command : cli::Subcommands()) {
    if (command.name != o.name || command.name == "help") continue;
    CLI::App app{command.description, "orvik " + command.name};
    command.setup(app);
    std::printf("%s", app.help().c_str());
    return 0;
  }
  if (o.name.empty()) {
    std::printf("Subcommands (orvik help NAME or orvik NAME --help for one):\n");
    for (const cli::Subcommand& command : cli::Subcommands())
      std::printf("  %-10s %s\n", command.name.c_str(), command.description.c_str());
    std::printf("\nThe control's topics (orvik help TOPIC):\n");
    std::fflush(stdout);
  }
  const std::string path = cli::HelpFileOf(o.library.empty() ? cli::DefaultControlLibrary() : o.library);
  const auto file = platform::ReadHelpFile(path);
  if (!file) {
    std::fprintf(stderr, "orvik help: cannot read the help file %s: %s\n", path.c_str(), file.Error().c_str());
    return 1;
  }
  if (o.name.empty()) {
    std::printf("%s\n\n%s", file->title.c_str(), file->index.c_str());
    return 0;
  }
  auto topic = file->topics.find(o.name);
  if (topic == file->topics.end()) {
    // The keys are spelled as the control spells them; vstart finds vStart.
    for (auto it = file->topics.begin(); it != file->topics.end(); ++it)
      if (strcasecmp(it->first.c_str(), o.name.c_str()) == 0) topic = it;
  }
  if (topic == file->topics.end()) {
    std::string names;
    for (const auto& [key, text] : file->topics) names += (names.empty() ? "" : ", ") + key;
    std::fprintf(stderr, "orvik help: no topic %s; topics: %s\n", o.name.c_str(), names.c_str());
    return cli::kUsageError;
  }
  std::printf("%s", topic->second.c_str());
  if (!topic->second.empty() && topic->second.back() != '\n') std::printf("\n");
  if (const char* note = ProgramNote(topic->first))
    std::printf("%s%s", topic->second.ends_with("\n\n") ? "" : "\n", note);
  return 0;
}

cli::Subcommand::Runner SetUpHelp(CLI::App& app) {
  auto o = std::make_shared<HelpOptions>();
  app.add_option("name", o->name, "A property or event of the control, e.g. vStart or ComInput, or a subcommand (default: the index)");
  app.add_option("--library", o->library, "Control library whose help file to read (default: liborvik.so beside "
                                          "this program; its help file is liborvik.HLP)")
      ->transform(cli::NotEmpty("a control library"));
  return [o] { return RunHelp(*o); };
}

const bool kRegistered = cli::RegisterSubcommand(
    {"help", "Show the help topic of a property or event of the control", SetUpHelp});

}  // namespace
