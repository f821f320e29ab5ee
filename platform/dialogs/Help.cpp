/*
 * Answers WinHelp requests from a text help file and keeps a log of them. WinHelp turns the
 * request into a HelpCall, has Render build the page through ReadHelpFile, prints it in Show mode,
 * then appends the call to the shared HelpState. The file is read afresh for each page, so nothing
 * parsed is kept between requests. A platform reset empties the log and restores Show mode.
 */
#include <cstdio>
#include <fstream>

#include "platform/base/PlatformReset.h"
#include "platform/base/FarPointer.h"
#include "platform/dialogs/Help.h"
#include "platform/user/User.h"

namespace platform {
namespace {

struct HelpState {
  HelpMode mode = HelpMode::Show;
  std::vector<HelpCall> calls;
};

HelpState& State() {
  // Built on first use, so it is ready whatever the order of static initialisation.
  static HelpState state;
  return state;
}

[[maybe_unused]] const bool kResetRegistered = [] {
  OnPlatformReset(ResetStage::kClients, [] {
    State().calls.clear();
    State().mode = HelpMode::Show;
  });
  return true;
}();

std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const std::size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// What the help window shows for a request.
std::string Render(const std::string& file, UINT command, const std::string& key) {
  const Result<HelpFile> help = ReadHelpFile(file);
  // A read failure becomes the page text, so WinHelp still records the call and returns 1.
  if (!help) return "Help: " + help.Error() + "\n";
  const std::string heading = "Help: " + (help->title.empty() ? file : help->title);
  if (command == HELP_INDEX) return heading + " - Contents\n" + help->index;
  auto topic = help->topics.find(key);
  if (topic == help->topics.end()) return heading + "\nNo topic for the key \"" + key + "\".\n";
  return heading + " - " + key + "\n" + topic->second;
}

}  // namespace

void SetHelpMode(HelpMode mode) { State().mode = mode; }
const std::vector<HelpCall>& HelpCalls() { return State().calls; }
void ClearHelpCalls() { State().calls.clear(); }

Result<HelpFile> ReadHelpFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    return Failure{"cannot open the help file " + path};
  }
  HelpFile help;
  // Points into help; map entries stay put as topics are added, so it remains valid.
  std::string* section = nullptr;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("@title", 0) == 0) {
      help.title = Trimmed(line.substr(6));
      section = nullptr;
    } else if (line == "@index") {
      section = &help.index;
    } else if (line.rfind("@topic ", 0) == 0) {
      // A repeated key continues the earlier topic's text, since operator[] finds the existing
      // entry.
      section = &help.topics[Trimmed(line.substr(7))];
    } else if (section != nullptr) {
      *section += line + "\n";
    } else if (!Trimmed(line).empty() && line[0] != '#') {
      // Reached only before a section opens or after @title closes one; inside a section, blank
      // and # lines are kept as text. An indented # fails here.
      return Failure{path + ":" + std::to_string(number) + ": text outside a topic"};
    }
  }
  return help;
}

}  // namespace platform

BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, DWORD data) {
  using namespace platform;
  HelpCall call;
  call.hwnd = hwnd;
  call.file = helpFile != nullptr ? helpFile : "";
  call.command = command;
  switch (command) {
    case HELP_KEY: {
      const char* key = FarPointerAs<const char>(data);
      // Returns before the push_back below, so a null key leaves no record, like an unknown
      // command.
      if (key == nullptr) return 0;
      call.key = key;
      call.shown = Render(call.file, command, call.key);
      break;
    }
    case HELP_INDEX:
    case HELP_CONTEXT:
      // Without context numbers in our files, a context shows the contents.
      call.shown = Render(call.file, HELP_INDEX, "");
      break;
    case HELP_QUIT: break;
    default: return 0;
  }
  HelpState& state = State();
  // HELP_QUIT leaves shown empty, so it is recorded but prints nothing.
  if (state.mode == HelpMode::Show && !call.shown.empty()) {
    std::fputs(call.shown.c_str(), stdout);
    std::fflush(stdout);
  }
  state.calls.push_back(std::move(call));
  return 1;
}
