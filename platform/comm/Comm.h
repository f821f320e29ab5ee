// The communications driver: COM1 to COM4, as the control's serial port uses
// them. Which device stands behind each name is the platform's device table
// (DeviceTable.h), set by the host program.
#pragma once

#include "platform/base/WinTypes.h"

// OpenComm failures.
constexpr std::int16_t IE_BADID = -1;
constexpr std::int16_t IE_OPEN = -2;
constexpr std::int16_t IE_NOPEN = -3;
constexpr std::int16_t IE_MEMORY = -4;
constexpr std::int16_t IE_DEFAULT = -5;
constexpr std::int16_t IE_HARDWARE = -10;
constexpr std::int16_t IE_BYTESIZE = -11;
constexpr std::int16_t IE_BAUDRATE = -12;

// Event word bits.
constexpr UINT EV_RXCHAR = 0x0001;
constexpr UINT EV_RXFLAG = 0x0002;
constexpr UINT EV_TXEMPTY = 0x0004;
constexpr UINT EV_CTS = 0x0008;
constexpr UINT EV_DSR = 0x0010;
constexpr UINT EV_RLSD = 0x0020;
constexpr UINT EV_BREAK = 0x0040;
constexpr UINT EV_ERR = 0x0080;
constexpr UINT EV_RING = 0x0100;

// Error bits.
constexpr UINT CE_RXOVER = 0x0001;
constexpr UINT CE_OVERRUN = 0x0002;
constexpr UINT CE_RXPARITY = 0x0004;
constexpr UINT CE_FRAME = 0x0008;
constexpr UINT CE_BREAK = 0x0010;
constexpr UINT CE_CTSTO = 0x0020;
constexpr UINT CE_DSRTO = 0x0040;
constexpr UINT CE_RLSDTO = 0x0080;
constexpr UINT CE_TXFULL = 0x0100;
constexpr UINT CE_MODE = 0x8000;

// WM_COMMNOTIFY: wParam the device id, low word of lParam these codes.
constexpr UINT CN_RECEIVE = 0x0001;
constexpr UINT CN_TRANSMIT = 0x0002;
constexpr UINT CN_EVENT = 0x0004;

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

// The device control block (25 bytes on the original system).
struct DCB {
  BYTE Id = 0;
  UINT BaudRate = 0;
  BYTE ByteSize = 0;
  BYTE Parity = 0;
  BYTE StopBits = 0;
  UINT RlsTimeout = 0;
  UINT CtsTimeout = 0;
  UINT DsrTimeout = 0;
  BYTE fBinary = 0;
  BYTE fRtsDisable = 0;
  BYTE fParity = 0;
  BYTE fOutxCtsFlow = 0;
  BYTE fOutxDsrFlow = 0;
  BYTE fDtrDisable = 0;
  BYTE fOutX = 0;
  BYTE fInX = 0;
  BYTE fPeChar = 0;
  BYTE fNull = 0;   // discard received NUL bytes
  BYTE fChEvt = 0;  // EvtChar raises EV_RXFLAG
  BYTE fDtrflow = 0;
  BYTE fRtsflow = 0;
  char XonChar = 0;
  char XoffChar = 0;
  UINT XonLim = 0;
  UINT XoffLim = 0;
  char PeChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
  UINT TxDelay = 0;
};

struct COMSTAT {
  BYTE status = 0;
  UINT cbInQue = 0;
  UINT cbOutQue = 0;
};

// A device id (0 or more) or an IE_ code.
std::int16_t OpenComm(LPCSTR deviceName, UINT receiveQueueSize, UINT transmitQueueSize);
std::int16_t CloseComm(std::int16_t id);
// Parses "COM1:1200,n,8,2" (device, speed, parity letter n/o/e/m/s, data bits
// 5-8, stop bits 1, 1.5 or 2) into the block; 0, or -1 for a malformed text.
std::int16_t BuildCommDCB(LPCSTR definition, DCB* dcb);
std::int16_t GetCommState(std::int16_t id, DCB* dcb);
// Applies the block to the device named by dcb->Id; 0 or an IE_ code.
std::int16_t SetCommState(const DCB* dcb);
// queue 0 transmit, 1 receive: 0, a negative value for a bad id, a positive
// value when an unreported line error is pending.
std::int16_t FlushComm(std::int16_t id, std::int16_t queue);
// Returns and clears the error bits; fills the status when given one.
std::int16_t GetCommError(std::int16_t id, COMSTAT* status);
// Enables the events of the mask; the device's event word, or nullptr.
UINT* SetCommEventMask(std::int16_t id, UINT mask);
// The pending events of the word, clearing those of the mask.
UINT GetCommEventMask(std::int16_t id, std::int16_t mask);
// Posts WM_COMMNOTIFY to the window: CN_EVENT for enabled events, CN_RECEIVE
// when receiveCount bytes wait (-1: never), CN_TRANSMIT below transmitLevel
// (-1: never). Non-zero on success.
BOOL EnableCommNotification(std::int16_t id, HWND hwnd, std::int16_t receiveCount, std::int16_t transmitLevel);
// Bytes read (NULs discarded when fNull), 0 for none, negative after a line
// error (its absolute value is the count read).
std::int16_t ReadComm(std::int16_t id, void* buffer, std::int16_t count);
// Bytes queued, negative when the transmit queue is full or the device failed.
std::int16_t WriteComm(std::int16_t id, const void* buffer, std::int16_t count);
