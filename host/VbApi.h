// The visual host's custom-control interface: the functions a control library
// calls on its host, the host's control messages, and the byte layout of the
// records a control hands over when it registers its model.
//
// A control library lays its model, property records and event records out
// in its own data segment (registered with platform/kernel/Modules.h); every
// reference inside them is a 16-bit offset into that segment. The control
// procedure in the model is a far reference (platform/base/FarPointer.h) to the
// procedure itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

// The host's handle of one control instance. Its high word is the control's
// segment, which owns the texts created for the control (VBCreateHsz).
using HCTL = std::uint32_t;
// A host text: a zero-terminated string owned by the host.
using HSZ = std::uint32_t;
// A host string with a length, as String event parameters are passed.
using HLSTR = std::uint32_t;

using ControlProc = LRESULT (*)(HCTL, HWND, UINT, WPARAM, LPARAM);

// ---- Control messages -------------------------------------------------------
// wParam the property index, lParam the new value (a far reference to a
// zero-terminated text for a text property).
constexpr UINT VBM_SETPROPERTY = 0x1005;
// wParam the property index, lParam a far reference to a 32-bit slot that
// receives an HSZ with the text to show as the property's value.
constexpr UINT VBM_GETPROPERTYHSZ = 0x1008;
// wParam the property index; the result is a popup window for the property,
// or 0 for none.
constexpr UINT VBM_INITPROPPOPUP = 0x1009;
// wParam: low byte the kind of request (below), high byte the index of the
// property or event.
constexpr UINT VBM_HELP = 0x1022;
// A WM_COMMAND that the control's window sent to its form, handed back to the
// control's procedure with the same wParam and lParam.
constexpr UINT VBM_REFLECTED_COMMAND = 0x2111;

constexpr BYTE VBHELP_PROPERTY = 1;
constexpr BYTE VBHELP_EVENT = 2;
constexpr BYTE VBHELP_CONTROL = 3;

// ---- MODEL: 35 bytes, little-endian ---------------------------------------
constexpr std::size_t MODEL_SIZE = 35;
constexpr std::size_t MODEL_VERSION = 0;          // 2: host version written for
constexpr std::size_t MODEL_FLAGS = 2;            // 4
constexpr std::size_t MODEL_CONTROLPROC = 6;      // 4: far reference
constexpr std::size_t MODEL_CLASSSTYLE = 10;      // 2
constexpr std::size_t MODEL_DEFAULTSTYLE = 12;    // 4: default window style
constexpr std::size_t MODEL_DATASIZE = 16;        // 2: size of the per-control data
constexpr std::size_t MODEL_BITMAPID = 18;        // 2: toolbox image resource
constexpr std::size_t MODEL_DEFAULTNAME = 20;     // 2: reference to text
constexpr std::size_t MODEL_CLASSNAME = 22;       // 2: reference to text
constexpr std::size_t MODEL_WINDOWCLASS = 24;     // 2: reference to text
constexpr std::size_t MODEL_PROPERTIES = 26;      // 2: reference to the property list
constexpr std::size_t MODEL_EVENTS = 28;          // 2: reference to the event list
constexpr std::size_t MODEL_DEFAULTPROP = 30;     // 1
constexpr std::size_t MODEL_DEFAULTEVENT = 31;    // 1
constexpr std::size_t MODEL_VALUEPROP = 32;       // 1
constexpr std::size_t MODEL_CONTROLVERSION = 33;  // 2

// Property and event lists: 16-bit entries ended by 0. An entry of
// HOST_ENTRY_FIRST or above is the code of something the host provides; any
// other entry is a reference to a record of the library.
constexpr WORD HOST_ENTRY_FIRST = 0xF000;
// The host's background colour property.
constexpr WORD HOST_PROP_BACKCOLOR = 0xFFFC;

// ---- PROPINFO: 15 bytes -----------------------------------------------------
constexpr std::size_t PROPINFO_SIZE = 15;
constexpr std::size_t PROPINFO_NAME = 0;       // 2: reference to text
constexpr std::size_t PROPINFO_FLAGS = 2;      // 4: low byte the data type
constexpr std::size_t PROPINFO_OFFSET = 6;     // 1: offset of the value in the control's data
constexpr std::size_t PROPINFO_INFO = 7;       // 1
constexpr std::size_t PROPINFO_DEFAULT = 8;    // 4: signed
constexpr std::size_t PROPINFO_ENUMLIST = 12;  // 2: reference to consecutive zero-terminated texts
constexpr std::size_t PROPINFO_ENUMMAX = 14;   // 1: largest enumeration value

// Data types (the low byte of the flags).
constexpr BYTE PROP_TYPE_TEXT = 1;
constexpr BYTE PROP_TYPE_INTEGER = 2;
constexpr BYTE PROP_TYPE_LONG = 3;
constexpr BYTE PROP_TYPE_BOOL = 4;  // True is -1
constexpr BYTE PROP_TYPE_ENUM = 6;

// Flag bits the host acts on.
constexpr DWORD PROP_STORE = 0x200;          // value kept in the control's data at the offset
constexpr DWORD PROP_SETMESSAGE = 0x400;     // the control procedure gets VBM_SETPROPERTY
constexpr DWORD PROP_READBACK = 0x2000;      // reading returns the kept value
constexpr DWORD PROP_DISPLAYTEXT = 0x40000;  // the shown value comes from VBM_GETPROPERTYHSZ

// ---- EVENTINFO: 14 bytes ----------------------------------------------------
constexpr std::size_t EVENTINFO_SIZE = 14;
constexpr std::size_t EVENTINFO_NAME = 0;        // 2: reference to text
constexpr std::size_t EVENTINFO_PARAMCOUNT = 2;  // 2
constexpr std::size_t EVENTINFO_PARAMWORDS = 4;  // 2: size of the parameter block in 16-bit words
constexpr std::size_t EVENTINFO_PARAMTYPES = 6;  // 2: reference to one 16-bit type per parameter
constexpr std::size_t EVENTINFO_PROFILE = 8;     // 2: reference to text
constexpr std::size_t EVENTINFO_FLAGS = 10;      // 4

// Event parameter types. An Integer parameter travels as a far reference to
// a 16-bit value (by reference), a String one as an HLSTR. The parameter
// block holds one 32-bit value per parameter, the last parameter first.
constexpr WORD EVENT_PARAM_INTEGER = 1;
constexpr WORD EVENT_PARAM_STRING = 6;

// ---- Host functions ---------------------------------------------------------
extern "C" {

// Registers the model laid out at `model` in the library's data segment.
// Non-zero on success; 0 when the module has no data segment or the model's
// records do not read back (a reference outside the segment, an unknown type).
BOOL VBRegisterModel(HINSTANCE module, const void* model);
// The host's default processing of a control message.
LRESULT VBDefControlProc(HCTL control, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The control's per-control data block, or nullptr for an unknown handle.
void* VBDerefControl(HCTL control);
// Delivers event `eventIndex` (its index in the event list) to the program's
// handler; `params` is the parameter block (nullptr for an event without
// parameters). 0 when delivered (or when the program has no handler).
LRESULT VBFireEvent(HCTL control, WORD eventIndex, void* params);
// A host text owned by the control whose segment is given; 0 on failure.
HSZ VBCreateHsz(WORD segment, LPCSTR text);
// A host string of `length` bytes; 0 on failure.
HLSTR VBCreateHlstr(const void* bytes, WORD length);
// Runs a modal dialog of the library's template; its result, or -1.
std::int16_t VBDialogBoxParam(HINSTANCE instance, LPCSTR templateName, DialogProc proc, LPARAM param);

}  // extern "C"
