// orvik about: the control's About box, opened as the host opens it at
// design time: the control placed on a form of a design-time host, and its
// (About) property's popup shown. On a terminal the box is written out;
// --window shows it as a real modal dialog that its OK button closes;
// --snapshot saves it as a PNG (with or without a display).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/exchange/OrvikModel.h"
#include "cli/Subcommand.h"
#include "cli/terminal/OptionChecks.h"
#include "cli/exchange/WindowScreen.h"
#include "host/Control.h"
#include "host/Host.h"
#include "host/VbApi.h"
#include "platform/dialogs/DialogBox.h"
#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/gdi/Painting.h"
#include "platform/user/User.h"

namespace {

struct AboutOptions {
  bool window = false;
  bool keepOpen = false;
  std::string snapshot;
  std::string library;
};

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "orvik about: %s\n", message.c_str());
  return status;
}

int RunAbout(const AboutOptions& o) {
  platform::EventLoop& loop = platform::EventLoop::Current();
  loop.UseRealClock();
  cli::WindowScreen screen;
  if (o.window) {
    if (const Result<void> opened = screen.Open(); !opened) return Fail("--window: " + opened.Error(), cli::kUsageError);
  }
  // Off a screen the box is written on the terminal and answered at once.
  platform::SetMessageBoxMode(platform::MessageBoxMode::NonInteractive);

  vbhost::Host host;
  const Result<cli::OrvikModel> loaded = cli::LoadOrvikModel(host, o.library, /*runTime=*/false);
  if (!loaded) return Fail(loaded.Error(), 1);
  const vbhost::ModelInfo* model = loaded->model;
  vbhost::Form& form = host.CreateForm("Form1", 220, 80);
  SetWindowText(form.Window(), "Orvik - design");
  const Result<vbhost::Control*> placed = form.PlaceControl(*model, 10, 10, 200, 60);
  if (!placed) return Fail("cannot place the control: " + placed.Error(), 1);
  vbhost::Control* control = *placed;

  int shown = 0;
  Result<void> snapshot;
  platform::SetDialogObserver([&](HWND dialog) {
    ++shown;
    if (!o.snapshot.empty() && shown == 1) snapshot = platform::SaveWindowPng(dialog, o.snapshot);
  });
  bool closed = false;
  if (screen.IsOpen()) {
    screen.OnClose(form.Window(), [&] { closed = true; });
    // F1 on the control asks its help, as the host's design window does;
    // the help engine shows it on the terminal.
    screen.OnKey(form.Window(), [control](WPARAM key) {
      if (key == VK_F1) control->RequestHelp(VBHELP_CONTROL, 0);
    });
    screen.OnLost([] { std::fprintf(stderr, "orvik about: the display went away\n"); });
  }

  if (control->ShowPropertyPopup("(About)") == 0) return Fail("the control offers no About box", 1);
  // The popup opens the box from a posted message; it is done once it has
  // been shown and closed again.
  const bool ran = loop.RunUntil([&] { return shown > 0 && platform::ActiveDialog() == 0; },
                                 screen.IsOpen() ? -1 : 5 * platform::kSecond);
  platform::SetDialogObserver(nullptr);
  if (!ran) return Fail("the About box did not open", 1);
  if (!snapshot) return Fail("cannot write " + o.snapshot + ": " + snapshot.Error(), 1);
  if (o.keepOpen && screen.IsOpen() && !screen.Lost()) {
    std::fprintf(stderr, "orvik about: F1 on the form shows the control's help; close the window to quit\n");
    loop.RunUntil([&] { return closed || screen.Lost(); });
  }
  return 0;
}

cli::Subcommand::Runner SetUpAbout(CLI::App& app) {
  auto o = std::make_shared<AboutOptions>();
  auto* window = app.add_flag("--window", o->window,
                              "Show the About box as a real dialog on the X display ($DISPLAY) over the "
                              "design-time form; its OK button closes it (default: write it on the terminal)");
  app.add_flag("--keep-open", o->keepOpen,
               "With --window: keep the design-time form open after the box closes (F1 on it shows the "
               "control's help) until it is closed")
      ->needs(window);
  app.add_option("--snapshot", o->snapshot, "Save the About box as a PNG file (no display needed)")
      ->transform(cli::NotEmpty("a PNG file"));
  app.add_option("--library", o->library, "Control library to load (default: liborvik.so beside this program)")
      ->transform(cli::NotEmpty("a control library"));
  return [o] { return RunAbout(*o); };
}

const bool kRegistered = cli::RegisterSubcommand(
    {"about", "Show the control's About box, as its (About) property opens it at design time", SetUpAbout});

}  // namespace
