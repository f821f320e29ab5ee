// A simulated reader on a virtual line behind one COM port, in one object:
// the fixture end-to-end tests and benchmarks use.
//
//   sim::VirtualReader wand(1, {.id = 300});
//   wand.Load(sim::RecordStore::Generate(100, 8, wand.Model().Clock().value()));
//   ... start the control on COM1, run the loop; then read wand.Log(), wand.Model().
//
// The port is detached when the object goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/SimulatedReader.h"
#include "sim/VirtualLineAttachment.h"

namespace sim {

class RecordStore;

class VirtualReader {
 public:
  explicit VirtualReader(int port = 1, const ReaderSettings& settings = {});
  ~VirtualReader();
  VirtualReader(const VirtualReader&) = delete;
  VirtualReader& operator=(const VirtualReader&) = delete;

  SimulatedReader& Reader() { return reader_; }
  ReaderModel& Model() { return reader_.Model(); }
  const Transcript& Log() const { return reader_.Log(); }
  platform::VirtualLine& Line() { return *attachment_.Line(); }

  // Places a record store in memory (see RecordStore::WriteTo); fails with
  // why it was refused.
  Result<void> Load(const RecordStore& store, std::optional<int> startPage = std::nullopt);
  // Adds a fault written as Fault::Parse reads it; fails with why not.
  Result<void> AddFault(std::string_view spec);

 private:
  int port_;
  SimulatedReader reader_;
  VirtualLineAttachment attachment_;
};

}  // namespace sim
