// What a program's event handler receives: the event and its parameters,
// converted from the parameter block. A String parameter arrives as its
// text; an Integer parameter was passed by reference, so a handler may
// change it and the control sees the new value when the event returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/ModelInfo.h"

namespace vbhost {

class Control;

struct EventArg {
  WORD type = 0;  // EVENT_PARAM_STRING or EVENT_PARAM_INTEGER
  std::string text;
  std::int16_t integer = 0;
};

struct EventArgs {
  Control& control;
  const EventInfo& event;
  std::vector<EventArg> values;  // in the order of the event's profile

  const std::string& Text(std::size_t i) const { return values.at(i).text; }
  std::int16_t& Integer(std::size_t i) { return values.at(i).integer; }
};

using EventHandler = std::function<void(EventArgs&)>;

}  // namespace vbhost
