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

  // What the reader puts on the line for a command of `kind` whose own
  // reply is `own` (nothing when it does not answer), once `faults` hit it:
  // the previous command's own reply instead when a Previous fault hit it,
  // shaped by the other faults, behind the copy of an earlier reply that a
  // repeat=next fault holds back for this command.
  std::optional<Delivery> Reply(const std::optional<std::string>& own, CommandKind kind,
                                const std::vector<Fault>& faults);

  // The delivery of `reply` (without its line ending; nothing when the
  // reader does not answer) to a command of `kind` once `faults` hit it.
  static std::optional<Delivery> Shape(const std::optional<std::string>& reply, CommandKind kind,
                                       const std::vector<Fault>& faults);

 private:
  struct Entry {
    Fault fault;
    bool counting = false;  // the `after` command has been seen (or there is none)
    int seen = 0;           // matching commands counted so far
  };
  std::vector<Entry> faults_;
  std::optional<std::string> previousReply_;  // the model's own reply to the command before
  std::string heldCopy_;                      // bytes to go ahead of the next reply
};

}  // namespace sim
