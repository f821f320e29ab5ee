// One watched port's state as the metrics give it: its device, the state
// it is in and, in a watch served in groups of four, its group's number.
#pragma once

#include <string>

namespace web {

struct PortState {
  std::string device;
  std::string state;
  std::string group;  // "2"; "" when the watch is not served in groups
};

}  // namespace web
