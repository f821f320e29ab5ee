// A text dump of a reader's memory after a session: the system page decoded
// (lock state, reader ID, clock, count, checksum bytes, data map), the
// records the memory holds, then every page as hex lines of 16 bytes (a
// page of zeros as one line).
#pragma once

#include <string>

#include "platform/base/Result.h"

namespace sim {

class ReaderModel;

std::string DumpMemory(const ReaderModel& model);
// Fails with why the file could not be written.
Result<void> WriteMemoryDump(const ReaderModel& model, const std::string& path);

}  // namespace sim
