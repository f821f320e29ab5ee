// The Orvik control's contract with the programs that host it: the indexes
// of its properties and events, the codes its ComError event carries, and
// the functions the library exports beside the host's entry points. A host
// program looks the functions up by name in the loaded library (each has a
// pointer type below for that); the control's own code uses the same names.
//
// Plain data and declarations over the platform's types, nothing else: any
// layer may include this header, and it includes nothing of the tree but
// the platform's types.
#pragma once

#include "platform/base/WinTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Indexes in the control's property list. 0-17 are the host's own
// properties; of them the control acts only on the background colour.
enum OrvikProperty {
  ORVIK_PROP_BACKCOLOR = 2,
  ORVIK_PROP_FORMATDATE = 18,  // vFormatDate, the first of the control's own
  ORVIK_PROP_FORMATTIME = 19,
  ORVIK_PROP_COMMPORT = 20,
  ORVIK_PROP_BORDERSTYLE = 21,
  ORVIK_PROP_START = 22,
  ORVIK_PROP_ID = 23,
  ORVIK_PROP_TIMEOUT = 24,
  ORVIK_PROP_SHOWSTATUS = 25,
  ORVIK_PROP_SHOWERRORS = 26,
  ORVIK_PROP_LOADPROGRAM = 27,
  ORVIK_PROP_ABOUT = 28,
  ORVIK_PROP_PROGFILENAME = 29,  // the last in the list
};

// Indexes in the control's event list. 0 and 1 are the host's.
enum OrvikEvent {
  ORVIK_EVENT_COMINPUT = 2,
  ORVIK_EVENT_COMERROR = 3,
  ORVIK_EVENT_COMEND = 4,  // the last in the list
};

// The codes ComError carries (16-bit signed, 0 for none). 24 to 69 are
// device errors, 248 and above the control's own.
enum OrvikErrorCode {
  ERR_NONE = 0,
  ERR_DEVICE_TIMEOUT = 24,      // clear-to-send or data-set-ready time-out
  ERR_DEVICE_FAULT = 25,        // mode error, or a driver call failed
  ERR_DEVICE_IO = 57,           // a character lost by the hardware
  ERR_DEVICE_UNAVAILABLE = 68,  // the hardware is not there
  ERR_BUFFER_OVERFLOW = 69,     // receive queue overflow or transmit queue full
  ERR_PROGRAM_FILE = 248,       // reader program file missing or without a program line
  ERR_TIMER = 249,              // the control's timer cannot be started
  ERR_WAND_ID = 250,            // reader ID outside 0 to 65535
  // The reader's record data count is negative or larger than its record
  // memory: its store cannot be read whole, so it is restarted without reset.
  ERR_RECORD_COUNT = 251,
  ERR_QUEUE_MEMORY = 252,    // no memory for the driver's queues
  ERR_BAUD_RATE = 253,       // baud rate not supported
  ERR_PORT_OPEN = 254,       // the device is already open
  ERR_READER_TIMEOUT = 255,  // the reader did not answer in time
};

// Timing profiles for ORVIKSETTIMING.
enum OrvikTimingProfile {
  ORVIK_TIMING_CLASSIC = 0,  // every control's default
  ORVIK_TIMING_FAST = 1,
};

// What a control's current exchange has done so far (ORVIKGETPROGRESS).
// Valid from the start of an exchange until the next one starts.
struct OrvikProgress {
  DWORD size;                   // set by the caller: sizeof(OrvikProgress)
  DWORD recordsDelivered;       // records raised as ComInput in this exchange
  WORD storeResetAcknowledged;  // 1 when the reader confirmed the reset of its record store
  WORD restartSent;             // 1 when the restart ("G") has gone out
  WORD holding;                 // 1 while waiting for the host's records to be safe
  WORD identityRead;            // 1 when the reader's own ID was read: see readerId
  DWORD readerId;
};

// ORVIKSETTIMING(window, profile): chooses a control's timing profile for
// its next exchange; one already running keeps its own. 1 when set; 0, and
// nothing changed, for a window that is not an Orvik control or an unknown
// profile.
BOOL ORVIKSETTIMING(HWND window, WORD profile);
typedef BOOL (*ORVIKSETTIMINGPROC)(HWND window, WORD profile);

// ORVIKPROGRAMGENUINE(): 1 when the built-in reader program is the genuine
// table, 0 when its unknown bytes are placeholders.
BOOL ORVIKPROGRAMGENUINE(void);
typedef BOOL (*ORVIKPROGRAMGENUINEPROC)(void);

// ORVIKSETRESETHOLD(window, on): with on non-zero, a Download or Initialize
// holds before the first command that changes the reader's memory until the
// host has declared every record delivered so far safe (ORVIKSETRECORDSSAFE).
// Off by default. 1 when set; 0 for a window that is not an Orvik control.
BOOL ORVIKSETRESETHOLD(HWND window, WORD on);
typedef BOOL (*ORVIKSETRESETHOLDPROC)(HWND window, WORD on);

// ORVIKSETRECORDSSAFE(window, records): the host's first `records` records
// of the current exchange are durably stored. 1 when taken; 0 for a window
// that is not an Orvik control.
BOOL ORVIKSETRECORDSSAFE(HWND window, DWORD records);
typedef BOOL (*ORVIKSETRECORDSSAFEPROC)(HWND window, DWORD records);

// ORVIKGETPROGRESS(window, out): fills *out, whose size the caller has set.
// 1 when filled; 0 for a window that is not an Orvik control, a null out or
// a size other than sizeof(OrvikProgress).
BOOL ORVIKGETPROGRESS(HWND window, struct OrvikProgress* out);
typedef BOOL (*ORVIKGETPROGRESSPROC)(HWND window, struct OrvikProgress* out);

// ORVIKSETIDENTITYREAD(window, on): with on non-zero, a Download reads the
// reader's own ID right after the unlock is answered. Off by default. 1 when
// set; 0 for a window that is not an Orvik control.
BOOL ORVIKSETIDENTITYREAD(HWND window, WORD on);
typedef BOOL (*ORVIKSETIDENTITYREADPROC)(HWND window, WORD on);

#ifdef __cplusplus
}  // extern "C"
#endif
