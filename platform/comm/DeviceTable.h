// Which device stands behind COM1 to COM4: the platform's device table, set
// by the host program (never by the control). By default COMn is the POSIX
// serial device /dev/ttyS(n-1); a program can point a port at another device
// path (/dev/ttyUSB0, a /dev/serial/by-id link, a pseudo-terminal), attach a
// virtual line to a simulated device, or a scripted driver for unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class VirtualLine;
class ScriptedComm;

constexpr int kCommPortCount = 4;

// port 1-4. An empty path leaves the port without a device: opening it
// fails as a device that is not there.
void SetCommDevicePath(int port, const std::string& path);
std::string CommDevicePath(int port);
// The port talks to the line's simulated device instead of a path (nullptr:
// back to the path).
void AttachVirtualLine(int port, std::shared_ptr<VirtualLine> line);
// The device of the port's latest open went away (unplugged, hung up)
// before the port was closed.
bool CommDeviceWentAway(int port);
// Sees every byte the program hands the port's device to send (sent true)
// and every byte that arrives from it, as it happens, whatever stands behind
// the port; for a trace of the line. Set before the port is opened (nullptr:
// none).
using CommTap = std::function<void(bool sent, const std::uint8_t* bytes, std::size_t count)>;
void SetCommTap(int port, CommTap tap);
// The port is served by a scripted driver (nullptr: back to the path).
void AttachScriptedComm(int port, std::shared_ptr<ScriptedComm> script);

}  // namespace platform
