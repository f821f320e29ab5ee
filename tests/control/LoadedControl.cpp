/*
 * Sets up a complete host around one control and records what the control reports. The constructor
 * wires a simulated reader to COM1, loads the library and places the control, then installs a
 * handler that appends to `events`, which Count and RunUntilEvents read. Teardown starts with the
 * host.
 */
#include "tests/control/LoadedControl.h"

#include "platform/comm/DeviceTable.h"
#include "platform/loop/EventLoop.h"
#include "platform/dialogs/Help.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"

namespace controltest {

LoadedControl::LoadedControl(bool runTime) : reader(sim::ReaderSettings{300, sim::ClockTime{1996, 1, 5, 14, 30, 0}, false}) {
  platform::ResetPlatform();
  platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
  platform::SetHelpMode(platform::HelpMode::Captured);
  platform::EventLoop::Current().UseVirtualClock(platform::LocalTime{1995, 6, 15, 13, 45, 10, 0});
  attachment = std::make_unique<sim::VirtualLineAttachment>(reader);
  platform::AttachVirtualLine(1, attachment->Line());

  host = std::make_unique<vbhost::Host>();
  const Result<vbhost::ControlLibrary*> loaded = host->LoadControl(ORVIK_LIBRARY_PATH, runTime);
  // A constructor cannot return failure, so the test is marked failed and the pointers not yet set
  // stay null.
  if (!loaded) {
    ADD_FAILURE() << loaded.Error();
    return;
  }
  library = *loaded;
  model = library->FindModel("Orvik");
  form = &host->CreateForm("Form1", 320, 200);
  const Result<vbhost::Control*> placed = form->PlaceControl(*model, 10, 10, 200, 60);
  if (!placed) {
    ADD_FAILURE() << placed.Error();
    return;
  }
  control = *placed;
  control->OnAny([this](vbhost::EventArgs& args) {
    Event e;
    e.name = args.event.name;
    for (const vbhost::EventArg& a : args.values) {
      // Texts and integers are indexed separately: ComInput's fourth argument, vType, is
      // integers[0].
      if (a.type == EVENT_PARAM_STRING)
        e.texts.push_back(a.text);
      else
        e.integers.push_back(a.integer);
    }
    const Result<std::int32_t> vStart = args.control.GetProperty("vStart");
    // -99 marks a failed read, distinct from vStart's values 0 to 2.
    e.vStartInside = vStart ? *vStart : -99;
    events.push_back(std::move(e));
  });
}

LoadedControl::~LoadedControl() {
  host.reset();
  // The line is detached before the attachment that owns it is destroyed, so the platform keeps no
  // dangling pointer.
  platform::AttachVirtualLine(1, nullptr);
  attachment.reset();
  platform::ResetPlatform();
}

std::size_t LoadedControl::Count(const std::string& name) const {
  std::size_t n = 0;
  for (const Event& e : events) n += e.name == name ? 1 : 0;
  return n;
}

bool LoadedControl::RunUntilEvents(const std::string& name, std::size_t count) {
  return host->RunUntil([&] { return Count(name) >= count; }, 600 * platform::kSecond);
}

LRESULT LoadedControl::Notify(WORD code) const {
  return SendMessage(form->Window(), WM_COMMAND, GetWindowWord(control->Window(), GWW_ID),
                     MAKELPARAM(control->Window(), code));
}

}  // namespace controltest
