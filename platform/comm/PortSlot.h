// The driver's record of one of COM1 to COM4: what stands behind it (the
// device table) and, while it is open, the open device. Internal to the
// platform library.
#pragma once

#include <memory>
#include <string>

#include "platform/comm/OpenDevice.h"
#include "platform/comm/ScriptedComm.h"
#include "platform/comm/VirtualLine.h"

namespace platform {

struct PortSlot {
  std::string path;
  std::shared_ptr<VirtualLine> line;
  std::shared_ptr<ScriptedComm> script;
  // While open: the device, or the script that answers for it.
  std::unique_ptr<OpenDevice> device;
  std::shared_ptr<ScriptedComm> openScript;
  // The device of the latest open went away before it was closed.
  bool wentAway = false;
  // Sees the bytes of the device opened next (DeviceTable.h).
  CommTap tap;

  bool IsOpen() const { return device != nullptr || openScript != nullptr; }
};

// port 1 to 4; nullptr for any other number.
PortSlot* FindPortSlot(int port);

}  // namespace platform
