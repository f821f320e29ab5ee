#include "platform/comm/DeviceTable.h"

#include <array>

#include "platform/base/PlatformReset.h"
#include "platform/comm/CommBackend.h"
#include "platform/comm/OpenDevice.h"
#include "platform/comm/PortSlot.h"

namespace platform {
namespace {

std::string DefaultPath(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

struct PortTable {
  std::array<PortSlot, kCommPortCount> ports;

  PortTable() { Clear(); }

  // Closes what is open and puts every port back on its default device.
  void Clear() {
    for (int i = 0; i < kCommPortCount; ++i) {
      PortSlot& port = ports[static_cast<std::size_t>(i)];
      if (port.open) port.open->Abandon();
      port.open.reset();
      port.wentAway = false;
      port.tap = nullptr;
      port.line.reset();
      port.script.reset();
      port.path = DefaultPath(i + 1);
    }
  }
};

PortTable& Table() {
  // Never destroyed: open devices are not closed behind the back of an event
  // loop that may already be gone while the process exits.
  static PortTable* table = new PortTable;
  return *table;
}

[[maybe_unused]] const bool kResetRegistered = [] {
  OnPlatformReset(ResetStage::kClients, [] { Table().Clear(); });
  return true;
}();

}  // namespace

std::int16_t PortSlot::Open(std::int16_t id, UINT receiveQueueSize, UINT transmitQueueSize) {
  if (script) {
    const std::int16_t result = script->Open(id + 1, receiveQueueSize, transmitQueueSize);
    if (result < 0) return result;
    open = script;
    return 0;
  }
  std::unique_ptr<CommBackend> backend = line ? MakeVirtualLineBackend(line) : MakeTtyBackend(path);
  auto device = std::make_shared<OpenDevice>(id, std::move(backend), receiveQueueSize, transmitQueueSize);
  device->SetTap(tap);
  const std::int16_t result = device->Open();
  wentAway = false;
  if (result < 0) return result;
  open = std::move(device);
  return 0;
}

std::int16_t PortSlot::Close() {
  std::shared_ptr<CommPort> closing = std::move(open);
  const std::int16_t result = closing->Close();
  wentAway = closing->WentAway();
  return result;
}

std::int16_t PortSlot::Build(LPCSTR definition) { return script ? script->Build(definition) : 0; }

PortSlot* FindPortSlot(int port) {
  if (port < 1 || port > kCommPortCount) return nullptr;
  return &Table().ports[static_cast<std::size_t>(port - 1)];
}

void SetCommDevicePath(int port, const std::string& path) {
  // An empty path is no device, never the default one back: a port the
  // program left unnamed must not open a device nobody chose.
  if (PortSlot* p = FindPortSlot(port)) p->path = path;
}

std::string CommDevicePath(int port) {
  const PortSlot* p = FindPortSlot(port);
  return p != nullptr ? p->path : std::string();
}

void AttachVirtualLine(int port, std::shared_ptr<VirtualLine> line) {
  if (PortSlot* p = FindPortSlot(port)) p->line = std::move(line);
}

void SetCommTap(int port, CommTap tap) {
  if (PortSlot* p = FindPortSlot(port)) p->tap = std::move(tap);
}

bool CommDeviceWentAway(int port) {
  const PortSlot* p = FindPortSlot(port);
  return p != nullptr && p->wentAway;
}

void AttachScriptedComm(int port, std::shared_ptr<ScriptedComm> script) {
  if (PortSlot* p = FindPortSlot(port)) p->script = std::move(script);
}

}  // namespace platform
