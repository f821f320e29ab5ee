// The faults of one simulated reader, each with its own count of the
// commands it has seen, and how they change a reply.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/CommandKind.h"
#include "sim/Delivery.h"
#include "sim/Fault.h"

namespace sim {

class FaultPlan {
 public:
  void Add(const Fault& fault);
  bool Empty() const { return faults_.empty(); }

  // Counts one received command against every fault and returns the
  // faults that hit it, in the order they were added.
  std::vector<Fault> Select(CommandKind kind);

  // The delivery of `reply` (without its line ending; nothing when the
  // reader does not answer) to a command of `kind` once `faults` hit it.
  static std::optional<Delivery> Shape(const std::optional<std::string>& reply, CommandKind kind,
                                       const std::vector<Fault>& faults);

 private:
  struct Entry {
    Fault fault;
    bool counting = false;  // the `after` command has been seen (or there is none)
    int seen = 0;  // matching commands counted so far
  };
  std::vector<Entry> faults_;
};

}  // namespace sim
