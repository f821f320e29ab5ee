// A communications driver for unit tests: a port attached to it
// (AttachScriptedComm) opens as this port and answers every driver call with
// what the test chose, and records each call. Nothing reaches a device.
//
// Calls are recorded as text, the function's name and its arguments in
// decimal (masks in hex): "OpenComm COM3 512 512", "GetCommState 2",
// "BuildCommDCB COM3:1200,n,8,2", "SetCommState 2", "FlushComm 2 1",
// "GetCommEventMask 2 0x0082", "SetCommEventMask 2 0x0082",
// "EnableCommNotification 2 <window> -1 -1", "GetCommError 2",
// "ReadComm 2 255", "WriteComm 2 1", "CloseComm 2".
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/comm/Comm.h"
#include "platform/comm/CommPort.h"

namespace platform {

class ScriptedComm final : public CommPort {
 public:
  // ---- what the driver answers ----
  // OpenComm: 0 opens (the device id is then the port number - 1), an IE_
  // code fails.
  std::int16_t openResult = 0;
  // GetCommState: 0 reports `state`; a negative value fails.
  std::int16_t getStateResult = 0;
  // BuildCommDCB: 0 parses the text as the real driver does; any other value
  // is returned instead, the block untouched.
  std::int16_t buildResult = 0;
  // SetCommState: 0 applies the block (`state` becomes it); other values fail.
  std::int16_t setStateResult = 0;
  // SetCommEventMask gives no event word back.
  bool eventMaskFails = false;
  BOOL notificationResult = 1;
  std::int16_t closeResult = 0;

  // The device's settings as GetCommState reports them.
  DCB state;
  // Pending error bits: GetCommError returns and clears them; FlushComm is
  // positive while any are pending.
  UINT errorBits = 0;
  // Pending events: GetCommEventMask returns the word, clears the mask's.
  UINT eventWord = 0;
  // Bytes waiting: ReadComm takes them from the front.
  std::string received;
  // Forced results, one per call, front first; when empty the driver answers
  // normally. A forced ReadComm or WriteComm result of n takes (or accepts)
  // |n| bytes.
  std::deque<std::int16_t> readResults;
  std::deque<std::int16_t> writeResults;
  std::deque<std::int16_t> flushResults;

  // ---- what the driver saw ----
  std::vector<std::string> calls;
  // The bytes WriteComm accepted, in order.
  std::string written;
  // The last block given to SetCommState.
  DCB applied;
  // What EnableCommNotification set (window 0: none).
  HWND notifyWindow = 0;
  std::int16_t receiveCount = 0;
  std::int16_t transmitLevel = 0;
  UINT eventMask = 0;
  bool isOpen = false;

  // Posts WM_COMMNOTIFY with the codes to the window notifications go to;
  // false when none is set.
  bool Notify(UINT codes);
  // Forgets the recorded calls and written bytes.
  void ClearCalls();

  // ---- the driver calls, as the port's driver makes them ----
  // OpenComm: the device id (port - 1), or openResult when it fails.
  std::int16_t Open(int port, UINT receiveQueueSize, UINT transmitQueueSize);
  // BuildCommDCB: records the call; 0 lets the driver parse the text.
  std::int16_t Build(LPCSTR definition);
  std::int16_t Close() override;
  void Abandon() override { isOpen = false; }
  std::int16_t GetState(DCB* dcb) override;
  std::int16_t SetState(const DCB& dcb) override;
  std::int16_t Flush(std::int16_t queue) override;
  UINT TakeErrors(COMSTAT* status) override;
  UINT* SetEventMask(UINT mask) override;
  UINT TakeEvents(std::int16_t mask) override;
  BOOL EnableNotification(HWND hwnd, std::int16_t receiveCount, std::int16_t transmitLevel) override;
  std::int16_t Read(void* buffer, std::int16_t count) override;
  std::int16_t Write(const void* buffer, std::int16_t count) override;

 private:
  void Record(const std::string& call) { calls.push_back(call); }
  std::string Id() const { return std::to_string(id_); }
  std::int16_t id_ = -1;
};

}  // namespace platform
