/*
 * Joins a simulated reader, its line attachment and a port for the lifetime of one object, and
 * passes record stores and fault specs on to the reader.
 */
#include "sim/VirtualReader.h"

#include "platform/comm/DeviceTable.h"
#include "sim/RecordStore.h"

namespace sim {

VirtualReader::VirtualReader(int port, const ReaderSettings& settings)
    : port_(port), reader_(settings), attachment_(reader_) {
  platform::AttachVirtualLine(port_, attachment_.Line());
}

// Detaches the line before the members, and with them the attachment, are destroyed.
VirtualReader::~VirtualReader() { platform::AttachVirtualLine(port_, nullptr); }

Result<void> VirtualReader::Load(const RecordStore& store, std::optional<int> startPage) {
  return store.WriteTo(reader_.Model(), startPage);
}

Result<void> VirtualReader::AddFault(std::string_view spec) {
  const auto fault = Fault::Parse(spec);
  if (!fault) return Failure{fault.Error()};
  reader_.Faults().Add(*fault);
  return {};
}

}  // namespace sim
