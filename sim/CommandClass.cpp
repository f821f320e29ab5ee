/*
 * Turns a name into a filter over command kinds and tests kinds against it. The group selects the
 * rule, and the stored kind counts only when the group is Kind. Names of single kinds come from
 * CommandKindName, so parsing follows that spelling.
 */
#include "sim/CommandClass.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace sim {
namespace {

// Parse finds kind names only through this list, so a new kind missing here would compile but its
// name would be refused.
constexpr CommandKind kAllKinds[] = {
    CommandKind::Unknown,       CommandKind::Unlock,    CommandKind::CountRead,
    CommandKind::ClockRead,     CommandKind::MapRead,   CommandKind::ChecksumRead,
    CommandKind::IdRead,        CommandKind::BlockRead, CommandKind::MapReset,
    CommandKind::ChecksumClear, CommandKind::ClockSet,  CommandKind::IdWrite,
    CommandKind::ProgramLine,   CommandKind::Z,         CommandKind::Restart,
};

}  // namespace

std::optional<CommandClass> CommandClass::Parse(std::string_view name) {
  std::string lower(name);
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  CommandClass c;
  if (lower == "any") return c;
  if (lower == "r") {
    c.group_ = Group::Reads;
    return c;
  }
  if (lower == "w") {
    c.group_ = Group::Writes;
    return c;
  }
  if (lower == "i") return Of(CommandKind::Unlock);
  if (lower == "g") return Of(CommandKind::Restart);
  for (CommandKind k : kAllKinds) {
    if (lower == CommandKindName(k)) return Of(k);
  }
  return std::nullopt;
}

CommandClass CommandClass::Of(CommandKind kind) {
  CommandClass c;
  c.group_ = Group::Kind;
  c.kind_ = kind;
  return c;
}

// Of(Unknown) matches only lines that did not parse, while Any matches those as well.
bool CommandClass::Matches(CommandKind kind) const {
  switch (group_) {
    case Group::Any: return true;
    case Group::Kind: return kind == kind_;
    case Group::Reads: return IsReadKind(kind);
    case Group::Writes: return IsWriteKind(kind);
  }
  return false;
}

// Written by hand, so it must be kept in step with Parse.
const char* CommandClass::Names() {
  return "any, I (unlock), R (any read), W (any write), Z, G (restart), count-read, clock-read, map-read, "
         "block-read, checksum-read, id-read, map-reset, checksum-clear, program-line, clock-set, id-write, unknown";
}

}  // namespace sim
