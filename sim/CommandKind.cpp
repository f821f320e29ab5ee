/*
 * Reduces a command line to its kind and answers questions about kinds. ReaderCommand does the
 * parsing; a line it refuses becomes Unknown instead of an error. The names and the read and write
 * tests serve CommandClass, which selects commands by them.
 */
#include "sim/CommandKind.h"

#include "sim/ReaderCommand.h"

namespace sim {

CommandKind ClassifyCommand(std::string_view line) {
  const auto cmd = ReaderCommand::Parse(line);
  return cmd ? cmd->Kind() : CommandKind::Unknown;
}

// Names must stay lower-case and distinct: CommandClass::Parse lowers its input before comparing
// and takes the first match.
const char* CommandKindName(CommandKind kind) {
  switch (kind) {
    case CommandKind::Unknown: return "unknown";
    case CommandKind::Unlock: return "unlock";
    case CommandKind::CountRead: return "count-read";
    case CommandKind::ClockRead: return "clock-read";
    case CommandKind::MapRead: return "map-read";
    case CommandKind::ChecksumRead: return "checksum-read";
    case CommandKind::IdRead: return "id-read";
    case CommandKind::BlockRead: return "block-read";
    case CommandKind::MapReset: return "map-reset";
    case CommandKind::ChecksumClear: return "checksum-clear";
    case CommandKind::ClockSet: return "clock-set";
    case CommandKind::IdWrite: return "id-write";
    case CommandKind::ProgramLine: return "program-line";
    case CommandKind::Z: return "z";
    case CommandKind::Restart: return "restart";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

// Unknown, Unlock, Z and Restart are neither reads nor writes, so a false here does not imply a
// write.
bool IsReadKind(CommandKind k) {
  return k == CommandKind::CountRead || k == CommandKind::ClockRead || k == CommandKind::MapRead ||
         k == CommandKind::ChecksumRead || k == CommandKind::IdRead || k == CommandKind::BlockRead;
}

bool IsWriteKind(CommandKind k) {
  return k == CommandKind::MapReset || k == CommandKind::ChecksumClear || k == CommandKind::ClockSet ||
         k == CommandKind::IdWrite || k == CommandKind::ProgramLine;
}

}  // namespace sim
