// A group of commands a fault is aimed at: one kind, all reads, all writes,
// one letter, or any line at all.
#pragma once

#include <optional>
#include <string_view>

#include "sim/CommandKind.h"

namespace sim {

class CommandClass {
 public:
  // "any", a letter I R W Z G, or a kind name ("block-read", "map-reset",
  // ...); case does not matter.
  static std::optional<CommandClass> Parse(std::string_view name);
  static CommandClass Any() { return CommandClass(); }
  static CommandClass Of(CommandKind kind);

  bool Matches(CommandKind kind) const;
  // The names Parse accepts, for help texts.
  static const char* Names();

 private:
  enum class Group { Any, Kind, Reads, Writes };
  Group group_ = Group::Any;
  CommandKind kind_ = CommandKind::Unknown;
};

}  // namespace sim
