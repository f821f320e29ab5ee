// What a command line from the PC is, by its letter and, for reads and
// writes, by the address it names: faults pick their commands by these.
#pragma once

#include <string_view>

namespace sim {

enum class CommandKind {
  Unknown,        // not one of the reader's command forms
  Unlock,         // I nnnnnnnn
  CountRead,      // R 0840.02
  ClockRead,      // R 0845.05
  MapRead,        // R 0800.42
  ChecksumRead,   // R 0850.ll
  IdRead,         // R 084C.04, the reader's own ID
  BlockRead,      // any other R: record memory
  MapReset,       // W 0800.ll:...
  ChecksumClear,  // W 0850.ll:...
  ClockSet,       // W 0845.ll:...
  IdWrite,        // W 084C.ll:...
  ProgramLine,    // any other W
  Z,              // Z, before a program load
  Restart,        // G
};

// Classifies a line (without CR LF) by its form: Unknown unless it parses.
CommandKind ClassifyCommand(std::string_view line);
// The lower-case name: "unlock", "count-read", ..., "restart".
const char* CommandKindName(CommandKind kind);
bool IsReadKind(CommandKind kind);
bool IsWriteKind(CommandKind kind);

}  // namespace sim
