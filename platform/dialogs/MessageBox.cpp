#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/base/PlatformReset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/MessageBoxWindow.h"
#include "platform/user/Screen.h"
#include "platform/user/User.h"

namespace platform {
namespace {

struct MessageBoxState {
  bool modeChosen = false;
  MessageBoxMode mode = MessageBoxMode::NonInteractive;
  std::vector<ShownMessageBox> boxes;
  std::vector<UINT> beeps;
  std::size_t dropped = 0;  // boxes and beeps let go beyond kCapturedKept
  std::function<std::int16_t(const ShownMessageBox&)> answer;
  std::function<void(const ShownMessageBox&)> observer;
  std::function<bool(const std::string&)> writer;
  bool fold = false;
  // The box the screen showed last, while folding is on.
  std::optional<ShownMessageBox> lastOnScreen;
};

MessageBoxState& State() {
  static MessageBoxState state;
  return state;
}

// Keeps the newest kCapturedKept of a captured list.
template <typename T>
void Keep(std::vector<T>& list, T item) {
  if (list.size() >= kCapturedKept) {
    list.erase(list.begin());
    ++State().dropped;
  }
  list.push_back(std::move(item));
}

MessageBoxMode DefaultMode() {
  return (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) ? MessageBoxMode::Interactive : MessageBoxMode::NonInteractive;
}

const char* IconName(UINT type) {
  switch (type & 0x00F0) {
    case MB_ICONSTOP: return "stop";
    case MB_ICONQUESTION: return "question";
    case MB_ICONEXCLAMATION: return "exclamation";
    case MB_ICONINFORMATION: return "information";
    default: return nullptr;
  }
}

bool SameBox(const ShownMessageBox& a, const ShownMessageBox& b) {
  return a.owner == b.owner && a.type == b.type && a.text == b.text && a.caption == b.caption;
}

// On a screen: shown as a modal dialog, or, while folding, answered OK at
// once when it repeats the box shown just before it and asks nothing.
std::int16_t ShowOnScreen(const ShownMessageBox& box, Screen& screen) {
  MessageBoxState& state = State();
  const bool okOnly = (box.type & 0x000F) == MB_OK;
  if (state.fold && okOnly && state.lastOnScreen && SameBox(*state.lastOnScreen, box)) return IDOK;
  if (state.fold) state.lastOnScreen = box;
  return RunMessageBoxWindow(box, screen);
}

// False when the program's writer left the line out.
bool WriteBox(const ShownMessageBox& box) {
  std::string line = "[";
  line += box.caption.empty() ? "message" : box.caption;
  if (const char* icon = IconName(box.type)) {
    line += " (";
    line += icon;
    line += ")";
  }
  line += "] ";
  line += box.text;
  if (State().writer) return State().writer(line);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return true;
}

}  // namespace

void SetMessageBoxMode(MessageBoxMode mode) {
  State().mode = mode;
  State().modeChosen = true;
}

MessageBoxMode GetMessageBoxMode() {
  MessageBoxState& state = State();
  if (!state.modeChosen) {
    state.mode = DefaultMode();
    state.modeChosen = true;
  }
  return state.mode;
}

const std::vector<ShownMessageBox>& CapturedMessageBoxes() { return State().boxes; }
const std::vector<UINT>& CapturedBeeps() { return State().beeps; }
std::size_t CapturedDropped() { return State().dropped; }

void ClearCapturedMessageBoxes() {
  State().boxes.clear();
  State().beeps.clear();
  State().dropped = 0;
}

void SetMessageBoxAnswer(std::function<std::int16_t(const ShownMessageBox&)> answer) {
  State().answer = std::move(answer);
}

void SetMessageBoxObserver(std::function<void(const ShownMessageBox&)> observer) {
  State().observer = std::move(observer);
}

void SetMessageBoxWriter(std::function<bool(const std::string& line)> writer) { State().writer = std::move(writer); }

void FoldRepeatedMessageBoxes(bool on) {
  State().fold = on;
  State().lastOnScreen.reset();
}

namespace {

[[maybe_unused]] const bool kResetRegistered = [] {
  OnPlatformReset(ResetStage::kTables, [] {
    MessageBoxState& state = State();
    state.boxes.clear();
    state.beeps.clear();
    state.dropped = 0;
    state.answer = nullptr;
    state.observer = nullptr;
    state.writer = nullptr;
    state.fold = false;
    state.lastOnScreen.reset();
  });
  return true;
}();

}  // namespace

}  // namespace platform

std::int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using namespace platform;
  ShownMessageBox box{owner, text ? text : "", caption ? caption : "", type};
  MessageBoxState& state = State();
  if (state.observer) state.observer(box);
  // On a screen the box is a dialog of its own, answered there.
  if (Screen* screen = CurrentScreen(); screen != nullptr && GetMessageBoxMode() != MessageBoxMode::Captured)
    return ShowOnScreen(box, *screen);
  switch (GetMessageBoxMode()) {
    case MessageBoxMode::Captured: Keep(state.boxes, box); return state.answer ? state.answer(box) : IDOK;
    case MessageBoxMode::NonInteractive: WriteBox(box); return IDOK;
    case MessageBoxMode::Interactive: {
      if (!WriteBox(box)) return IDOK;
      // Nobody can answer from a pipe or a file: answered at once, and what
      // stands there is left for whoever reads it.
      if (!isatty(STDIN_FILENO)) return IDOK;
      std::fprintf(stderr, "  [OK] press Enter ");
      std::fflush(stderr);
      // A modal box: the caller's loop turn waits here, as on the original
      // system, until the user answers.
      int c;
      while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
      }
      return IDOK;
    }
  }
  return IDOK;
}

void MessageBeep(UINT type) {
  using namespace platform;
  if (GetMessageBoxMode() == MessageBoxMode::Captured) {
    Keep(State().beeps, type);
    return;
  }
  if (GetMessageBoxMode() == MessageBoxMode::Interactive) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
}
