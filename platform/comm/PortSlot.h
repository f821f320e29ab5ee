// The driver's record of one of COM1 to COM4: what stands behind it (the
// device table) and, while it is open, the open port. Internal to the
// platform library.
#pragma once

#include <memory>
#include <string>

#include "platform/comm/CommPort.h"
#include "platform/comm/DeviceTable.h"
#include "platform/comm/ScriptedComm.h"
#include "platform/comm/VirtualLine.h"

namespace platform {

struct PortSlot {
  std::string path;
  std::shared_ptr<VirtualLine> line;
  std::shared_ptr<ScriptedComm> script;
  // While open: what answers the driver calls.
  std::shared_ptr<CommPort> open;
  // The device of the latest open went away before it was closed.
  bool wentAway = false;
  // Sees the bytes of the device opened next (DeviceTable.h).
  CommTap tap;

  bool IsOpen() const { return open != nullptr; }
  // Opens what stands behind the port as device `id`: a scripted driver
  // when a test attached one, else a device over the virtual line or the
  // path. 0 or an IE_ code; on failure nothing is open.
  std::int16_t Open(std::int16_t id, UINT receiveQueueSize, UINT transmitQueueSize);
  // CloseComm's result; the port is closed after it.
  std::int16_t Close();
  // BuildCommDCB for this port: a scripted driver records the call and may
  // answer for it; 0 lets the driver parse the text.
  std::int16_t Build(LPCSTR definition);
};

// port 1 to 4; nullptr for any other number.
PortSlot* FindPortSlot(int port);

}  // namespace platform
