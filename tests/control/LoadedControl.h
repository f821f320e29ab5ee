// The control library loaded by the host, one control of it on a form, and
// a simulated reader on a virtual line behind COM1, on the virtual clock:
//
//   LoadedControl c;                       // design time: LoadedControl c(false)
//   ASSERT_TRUE(Succeeded(c.control->SetProperty("vStart", 2)));
//   ASSERT_TRUE(c.RunUntilEvents("ComEnd", 1));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/ControlInstance.h"
#include "host/Control.h"
#include "host/Host.h"
#include "sim/SimulatedReader.h"
#include "sim/VirtualLineAttachment.h"
#include "tests/support/ResultAssertions.h"

namespace controltest {

// One event as the program received it.
struct Event {
  std::string name;
  std::vector<std::string> texts;
  std::vector<std::int16_t> integers;
  std::int32_t vStartInside = 0;  // vStart as the handler read it
};

class LoadedControl {
 public:
  // The PC's clock starts at 15 June 1995, 13:45:10; the reader has ID 300.
  explicit LoadedControl(bool runTime = true);
  ~LoadedControl();

  ControlInstance& Instance() const { return *ControlInstanceOf(control->Window()); }
  // Runs the loop until `count` events of that name have arrived (bounded
  // by ten minutes of virtual time).
  bool RunUntilEvents(const std::string& name, std::size_t count);
  std::size_t Count(const std::string& name) const;
  // As the control's window reports to its form.
  LRESULT Notify(WORD code) const;

  sim::SimulatedReader reader;
  std::unique_ptr<sim::VirtualLineAttachment> attachment;
  std::unique_ptr<vbhost::Host> host;
  vbhost::ControlLibrary* library = nullptr;
  const vbhost::ModelInfo* model = nullptr;
  vbhost::Form* form = nullptr;
  vbhost::Control* control = nullptr;
  std::vector<Event> events;
};

}  // namespace controltest
