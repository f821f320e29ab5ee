// The driver functions: COMn names one of the device table's ports; while
// it is open, each call goes to what answers for it (CommPort.h): the open
// device (a virtual line or a tty device behind it), or the scripted driver
// a test attached.
#include "platform/comm/Comm.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/comm/DeviceTable.h"
#include "platform/comm/PortSlot.h"

namespace {

using platform::PortSlot;

// "COM1" to "COM4" (any case) at the start of text: the port number and
// the length of the name, or 0.
int ParsePortName(std::string_view text, std::size_t* length) {
  if (text.size() < 4) return 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // toupper is only defined for unsigned char values and EOF, so a char that may be negative is
    // cast first.
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return 0;
  }
  // Only the fourth character is checked here: "COM12" yields port 1 with length 4, and the caller
  // must judge what follows the name.
  if (text[3] < '1' || text[3] > '0' + platform::kCommPortCount) return 0;
  *length = 4;
  return text[3] - '0';
}

// The open port of a device id (the port number - 1).
PortSlot* OpenPort(std::int16_t id) {
  // Ids count from 0 and slots from 1, so id 2 finds COM3; a negative id or one past the last port
  // finds no slot.
  PortSlot* port = platform::FindPortSlot(id + 1);
  return port != nullptr && port->IsOpen() ? port : nullptr;
}

// Strips spaces only, not tabs; the result still points into the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool ParseNumber(std::string_view s, unsigned long max, unsigned long* value) {
  // Five digits keep v at 99999 or less, so the sum cannot overflow before it is compared with
  // max.
  if (s.empty() || s.size() > 5) return false;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  // Zero counts as malformed, and value is left untouched on every failure.
  if (v == 0 || v > max) return false;
  *value = v;
  return true;
}

}  // namespace

std::int16_t OpenComm(LPCSTR deviceName, UINT receiveQueueSize, UINT transmitQueueSize) {
  if (deviceName == nullptr) return IE_BADID;
  const std::string_view name(deviceName);
  std::size_t length = 0;
  const int number = ParsePortName(name, &length);
  // The bare name, or the name with its colon.
  if (number == 0 || !(name.size() == length || (name.size() == length + 1 && name[length] == ':'))) {
    return IE_BADID;
  }
  PortSlot* port = platform::FindPortSlot(number);
  // Must come before Open, which would replace the device already held in the slot.
  if (port->IsOpen()) return IE_OPEN;
  const auto id = static_cast<std::int16_t>(number - 1);
  const std::int16_t result = port->Open(id, receiveQueueSize, transmitQueueSize);
  // The slot reports success as 0, which becomes the device id here: "COM3" returns 2.
  return result < 0 ? result : id;
}

std::int16_t CloseComm(std::int16_t id) {
  PortSlot* port = OpenPort(id);
  if (port == nullptr) return IE_BADID;
  // The slot gives up its device whatever the result, so a second close of the same id ends in
  // IE_BADID above.
  return port->Close();
}

std::int16_t BuildCommDCB(LPCSTR definition, DCB* dcb) {
  if (definition == nullptr || dcb == nullptr) return -1;
  std::string_view text = Trim(definition);
  std::size_t length = 0;
  const int number = ParsePortName(text, &length);
  if (number == 0) return -1;
  // An attached script sees the whole untrimmed definition first, and a non-zero answer from it
  // ends the parse; without a script this is 0.
  if (const std::int16_t forced = platform::FindPortSlot(number)->Build(definition); forced != 0) return forced;
  text.remove_prefix(length);
  text = Trim(text);
  if (text.empty() || text.front() != ':') return -1;
  text.remove_prefix(1);

  std::string_view fields[4];
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = text.find(',');
    // The first three fields must end in a comma and the fourth must not: "1200,n,8" fails at the
    // third field, "1200,n,8,1,x" at the fourth.
    if ((comma == std::string_view::npos) != (i == 3)) return -1;
    fields[i] = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  unsigned long baud = 0;
  unsigned long bits = 0;
  // BaudRate is a 16-bit field, so 65535 is the highest speed accepted and "115200" is refused.
  if (!ParseNumber(fields[0], 0xFFFF, &baud)) return -1;
  if (fields[1].size() != 1) return -1;
  BYTE parity = 0;
  switch (std::tolower(static_cast<unsigned char>(fields[1][0]))) {
    case 'n': parity = NOPARITY; break;
    case 'o': parity = ODDPARITY; break;
    case 'e': parity = EVENPARITY; break;
    case 'm': parity = MARKPARITY; break;
    case 's': parity = SPACEPARITY; break;
    default: return -1;
  }
  if (!ParseNumber(fields[2], 8, &bits) || bits < 5) return -1;
  BYTE stop = 0;
  if (fields[3] == "1") {
    stop = ONESTOPBIT;
  } else if (fields[3] == "1.5") {
    stop = ONE5STOPBITS;
  } else if (fields[3] == "2") {
    stop = TWOSTOPBITS;
  } else {
    return -1;
  }
  // The block is written only once every field has passed, and its other members keep the caller's
  // values; OpenDevice::Open sets its own flags and limits after this call.
  dcb->Id = static_cast<BYTE>(number - 1);
  dcb->BaudRate = static_cast<UINT>(baud);
  dcb->Parity = parity;
  dcb->ByteSize = static_cast<BYTE>(bits);
  dcb->StopBits = stop;
  return 0;
}

std::int16_t GetCommState(std::int16_t id, DCB* dcb) {
  PortSlot* port = OpenPort(id);
  if (port == nullptr) return IE_BADID;
  return port->open->GetState(dcb);
}

std::int16_t SetCommState(const DCB* dcb) {
  if (dcb == nullptr) return IE_DEFAULT;
  // The block itself names the port, so a block copied from another port's settings needs its Id
  // changed first.
  PortSlot* port = OpenPort(dcb->Id);
  if (port == nullptr) return IE_NOPEN;
  return port->open->SetState(*dcb);
}

std::int16_t FlushComm(std::int16_t id, std::int16_t queue) {
  PortSlot* port = OpenPort(id);
  if (port == nullptr) return IE_BADID;
  return port->open->Flush(queue);
}

std::int16_t GetCommError(std::int16_t id, COMSTAT* status) {
  PortSlot* port = OpenPort(id);
  // A device that is not open reports a mode error.
  if (port == nullptr) return static_cast<std::int16_t>(CE_MODE);
  return static_cast<std::int16_t>(port->open->TakeErrors(status));
}

UINT* SetCommEventMask(std::int16_t id, UINT mask) {
  PortSlot* port = OpenPort(id);
  if (port == nullptr) return nullptr;
  // For an OpenDevice this points at its own event word, so the pointer must not be used once the
  // port is closed.
  return port->open->SetEventMask(mask);
}

UINT GetCommEventMask(std::int16_t id, std::int16_t mask) {
  PortSlot* port = OpenPort(id);
  if (port == nullptr) return 0;
  // An OpenDevice returns the whole word but clears only the mask's bits: with 0x0005 pending,
  // mask 0x0001 returns 5 and leaves 4.
  return port->open->TakeEvents(mask);
}

BOOL EnableCommNotification(std::int16_t id, HWND hwnd, std::int16_t receiveCount, std::int16_t transmitLevel) {
  PortSlot* port = OpenPort(id);
  if (port == nullptr) return 0;
  // An OpenDevice posts CN_RECEIVE only when the queue crosses the level: with receiveCount 10,
  // growing from 8 to 12 bytes posts it, from 12 to 15 does not.
  return port->open->EnableNotification(hwnd, receiveCount, transmitLevel);
}

std::int16_t ReadComm(std::int16_t id, void* buffer, std::int16_t count) {
  PortSlot* port = OpenPort(id);
  if (port == nullptr) return -1;
  return port->open->Read(buffer, count);
}

std::int16_t WriteComm(std::int16_t id, const void* buffer, std::int16_t count) {
  PortSlot* port = OpenPort(id);
  if (port == nullptr) return -1;
  // A partial write is negative too: 10 bytes offered to an OpenDevice with room for 4 queue 4,
  // return -4 and set CE_TXFULL.
  return port->open->Write(buffer, count);
}
