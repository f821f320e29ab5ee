#include "platform/comm/ScriptedComm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/user/User.h"

namespace platform {
namespace {

std::string Hex(UINT value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

// The next forced result, if the test set one.
bool TakeForced(std::deque<std::int16_t>& results, std::int16_t& result) {
  if (results.empty()) return false;
  result = results.front();
  results.pop_front();
  return true;
}

}  // namespace

bool ScriptedComm::Notify(UINT codes) {
  if (notifyWindow == 0) return false;
  return PostMessage(notifyWindow, WM_COMMNOTIFY, static_cast<WPARAM>(id_ < 0 ? 0 : id_),
                     MAKELPARAM(static_cast<WORD>(codes), 0)) != 0;
}

void ScriptedComm::ClearCalls() {
  calls.clear();
  written.clear();
}

std::int16_t ScriptedComm::Open(int port, UINT receiveQueueSize, UINT transmitQueueSize) {
  Record("OpenComm COM" + std::to_string(port) + " " + std::to_string(receiveQueueSize) + " " +
         std::to_string(transmitQueueSize));
  if (openResult < 0) return openResult;
  id_ = static_cast<std::int16_t>(port - 1);
  isOpen = true;
  return id_;
}

std::int16_t ScriptedComm::Close() {
  Record("CloseComm " + Id());
  isOpen = false;
  notifyWindow = 0;
  return closeResult;
}

std::int16_t ScriptedComm::Build(LPCSTR definition) {
  Record(std::string("BuildCommDCB ") + (definition != nullptr ? definition : ""));
  return buildResult;
}

std::int16_t ScriptedComm::GetState(DCB* dcb) {
  Record("GetCommState " + Id());
  if (getStateResult < 0) return getStateResult;
  if (dcb != nullptr) {
    *dcb = state;
    dcb->Id = static_cast<BYTE>(id_);
  }
  return getStateResult;
}

std::int16_t ScriptedComm::SetState(const DCB& dcb) {
  Record("SetCommState " + std::to_string(dcb.Id));
  applied = dcb;
  if (setStateResult == 0) state = dcb;
  return setStateResult;
}

std::int16_t ScriptedComm::Flush(std::int16_t queue) {
  Record("FlushComm " + Id() + " " + std::to_string(queue));
  std::int16_t forced = 0;
  if (TakeForced(flushResults, forced)) return forced;
  if (queue == 1) received.clear();
  return errorBits != 0 ? 1 : 0;
}

UINT ScriptedComm::TakeErrors(COMSTAT* status) {
  Record("GetCommError " + Id());
  const UINT bits = errorBits;
  errorBits = 0;
  if (status != nullptr) {
    status->cbInQue = static_cast<UINT>(received.size());
    status->cbOutQue = 0;
  }
  return bits;
}

UINT* ScriptedComm::SetEventMask(UINT mask) {
  Record("SetCommEventMask " + Id() + " " + Hex(mask));
  if (eventMaskFails) return nullptr;
  eventMask = mask;
  return &eventWord;
}

UINT ScriptedComm::TakeEvents(std::int16_t mask) {
  Record("GetCommEventMask " + Id() + " " + Hex(static_cast<UINT>(mask)));
  const UINT word = eventWord;
  eventWord = static_cast<UINT>(eventWord & ~static_cast<UINT>(mask));
  return word;
}

BOOL ScriptedComm::EnableNotification(HWND hwnd, std::int16_t receive, std::int16_t transmit) {
  Record("EnableCommNotification " + Id() + " " + std::to_string(hwnd) + " " + std::to_string(receive) + " " +
         std::to_string(transmit));
  if (notificationResult == 0) return 0;
  notifyWindow = hwnd;
  receiveCount = receive;
  transmitLevel = transmit;
  return notificationResult;
}

std::int16_t ScriptedComm::Read(void* buffer, std::int16_t count) {
  Record("ReadComm " + Id() + " " + std::to_string(count));
  std::int16_t result = 0;
  const bool forced = TakeForced(readResults, result);
  std::size_t n = std::min<std::size_t>(count > 0 ? static_cast<std::size_t>(count) : 0, received.size());
  if (forced) n = std::min<std::size_t>(n, static_cast<std::size_t>(result < 0 ? -result : result));
  if (buffer != nullptr && n > 0) std::memcpy(buffer, received.data(), n);
  received.erase(0, n);
  return forced ? result : static_cast<std::int16_t>(n);
}

std::int16_t ScriptedComm::Write(const void* buffer, std::int16_t count) {
  Record("WriteComm " + Id() + " " + std::to_string(count));
  std::int16_t result = count;
  const bool forced = TakeForced(writeResults, result);
  std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (forced) n = std::min<std::size_t>(n, static_cast<std::size_t>(result < 0 ? -result : result));
  if (buffer != nullptr) written.append(static_cast<const char*>(buffer), n);
  return result;
}

}  // namespace platform
