// Cradles for `orvik watch` in real time: simulated readers served by this
// test process on pseudo-terminals, each reached through a link in a
// temporary directory (as /dev/serial/by-path names reach real ports), and
// the watch program itself as a child process with a status file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/PtyAttachment.h"
#include "sim/SimulatedReader.h"
#include "tests/support/ChildProgram.h"

namespace clitest {

struct Cradle {
  // A reader holding `records` records named prefix-001, prefix-002, ...
  Cradle(const TempDir& dir, const std::string& name, const std::string& prefix, int records,
         const sim::ReaderSettings& settings = {}, sim::PtyAttachment::Options line = {});

  // Stores fresh records after the reader's clock, as a reader back from
  // its round holds them.
  void Refill(const std::string& prefix, int records);
  // The command lines the reader heard that start with `prefix`.
  int Heard(const std::string& prefix) const;
  // The record texts a port's file holds, in order (type-1 rows only).
  std::vector<std::string> StoredRecords() const;

  std::string link;    // the port's name
  std::string output;  // its record file in the output directory
  sim::SimulatedReader reader;
  std::unique_ptr<sim::PtyAttachment> pty;
};

// The records a cradle's reader is given: prefix-001 ... prefix-NNN.
std::vector<std::string> RecordNames(const std::string& prefix, int count, int first = 1);

// Serves the cradles (this process's event loop) until check() holds,
// looking every 20 ms; false when the time ran out.
bool ServeUntil(const std::function<bool()>& check, int timeoutMs);

// The status file's entry for a device, or null when it is not readable.
nlohmann::json PortStatus(const std::string& statusFile, const std::string& device);

// `orvik watch` on the cradles' links, writing into the directory.
std::unique_ptr<ChildProgram> StartWatch(const TempDir& dir, const std::vector<std::string>& devices,
                                         std::vector<std::string> extra = {});

// The port a watch with --http 127.0.0.1:0 says it serves on in its
// standard error (the file `errFile`), serving the cradles meanwhile; 0
// when it ended or said nothing within timeoutMs.
std::uint16_t ServingPort(ChildProgram& watch, const std::string& errFile, int timeoutMs = 10000);

}  // namespace clitest
