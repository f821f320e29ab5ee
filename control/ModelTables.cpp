#include "control/ModelTables.h"

#include "host/VbApi.h"

const char kOrvikName[] = "Orvik";

namespace {

struct PropertySpec {
  const char* name;
  DWORD flags;
  std::uint8_t offset;
  std::uint8_t info;
  std::int32_t defaultValue;
  std::initializer_list<const char*> values;  // enumeration texts, in value order
};

// Flags: data type in the low byte; 0x200 kept in ControlData, 0x400 set
// message, 0x2000 read back, 0x4000 on all, 0x8000 on the enumerations,
// 0x800 only on vStart, 0x1000 and 0x40000 only on (About), 0x10000 on all
// but vStart, vID and (About).
// The tables keep their rows as written.
// clang-format off
const PropertySpec kProperties[] = {
    {"vFormatDate", 0x1E606, 5, 0, 0,
     {"0 - mm-dd-yyyy", "1 - mm-dd-yy", "2 - dd-mm-yyyy", "3 - dd-mm-yy", "4 - yyyymmdd", "5 - yymmdd",
      "6 - January 1, 1995", "7 - Jan 1, 1995", "8 - 01-Jan-1995"}},
    {"vFormatTime", 0x1E606, 7, 0, 0,
     {"0 - hh:mm", "1 - hh:mm am", "2 - hh:mm:ss", "3 - hh:mm:ss am", "4 - hhmm", "5 - hhmmss"}},
    {"vCommPort", 0x1E606, 9, 0, 0, {"0 - COM1", "1 - COM2", "2 - COM3", "3 - COM4"}},
    {"BorderStyle", 0x1E606, 11, 0, 0, {"0 - None", "1 - Thin", "2 - Thick", "3 - Double"}},
    {"vStart", 0xEE06, 27, 0, 0, {"0 - Inactive/Cancel", "1 - Initialize", "2 - Download"}},
    {"vID", 0x6603, 19, 0, 0, {}},
    {"vTimeOut", 0x16603, 23, 0, 65, {}},
    {"vShowStatus", 0x16604, 17, 16, -1, {}},
    {"vShowErrors", 0x16604, 15, 16, -1, {}},
    {"vLoadProgram", 0x16604, 13, 16, -1, {}},
    {"(About)", 0x45001, 0, 0, 0, {}},
    {"vProgFileName", 0x16601, 0, 0, 0, {}},
};

// The host's own properties, in list order: indexes 0-17.
constexpr std::uint16_t kHostProperties[] = {0xFFFF, 0xFFFE, 0xFFFC, 0xFFFB, 0xFFFA, 0xFFF9,
                                             0xFFF8, 0xFFF7, 0xFFF2, 0xFFED, 0xFFF1, 0xFFF0,
                                             0xFFF6, 0xFFEB, 0xFFE6, 0xFFF5, 0xFFE0, 0xF000};
// clang-format on

struct EventSpec {
  const char* name;
  std::uint16_t paramCount;
  std::uint16_t paramWords;
  std::initializer_list<std::uint16_t> types;
  const char* profile;  // nullptr: none
};

// The tables keep their rows as written.
// clang-format off
const EventSpec kEvents[] = {
    {"ComInput", 4, 8, {EVENT_PARAM_STRING, EVENT_PARAM_STRING, EVENT_PARAM_STRING, EVENT_PARAM_INTEGER},
     "vDate As String, vTime As String, vRec As String, vType As Integer"},
    {"ComError", 1, 2, {EVENT_PARAM_INTEGER}, "vError As Integer"},
    {"ComEnd", 0, 0, {}, nullptr},
};
// clang-format on

// The host's own events, list entries 0 and 1.
constexpr std::uint16_t kHostEvents[] = {0xFFFF, 0xF000};

struct Library {
  DataSegment segment;
  ModelLayout layout;
  Library();
};

std::uint16_t LayOutProperty(DataSegment& seg, const PropertySpec& p) {
  const std::uint16_t name = seg.AppendText(p.name);
  const std::uint16_t values = p.values.size() == 0 ? 0 : seg.AppendTexts(p.values);
  const std::uint16_t record = seg.Reserve(PROPINFO_SIZE);
  seg.PutWord(record + PROPINFO_NAME, name);
  seg.PutLong(record + PROPINFO_FLAGS, p.flags);
  seg.PutByte(record + PROPINFO_OFFSET, p.offset);
  seg.PutByte(record + PROPINFO_INFO, p.info);
  seg.PutLong(record + PROPINFO_DEFAULT, static_cast<std::uint32_t>(p.defaultValue));
  seg.PutWord(record + PROPINFO_ENUMLIST, values);
  seg.PutByte(record + PROPINFO_ENUMMAX, static_cast<std::uint8_t>(p.values.size() == 0 ? 0 : p.values.size() - 1));
  return record;
}

std::uint16_t LayOutEvent(DataSegment& seg, const EventSpec& e) {
  const std::uint16_t name = seg.AppendText(e.name);
  const std::uint16_t types = e.types.size() == 0 ? 0 : seg.AppendWords(e.types);
  const std::uint16_t profile = e.profile == nullptr ? 0 : seg.AppendText(e.profile);
  const std::uint16_t record = seg.Reserve(EVENTINFO_SIZE);
  seg.PutWord(record + EVENTINFO_NAME, name);
  seg.PutWord(record + EVENTINFO_PARAMCOUNT, e.paramCount);
  seg.PutWord(record + EVENTINFO_PARAMWORDS, e.paramWords);
  seg.PutWord(record + EVENTINFO_PARAMTYPES, types);
  seg.PutWord(record + EVENTINFO_PROFILE, profile);
  seg.PutLong(record + EVENTINFO_FLAGS, 0);
  return record;
}

Library::Library() {
  DataSegment& seg = segment;
  layout.controlName = seg.AppendText(kOrvikName);

  for (std::size_t i = 0; i < layout.propertyRecords.size(); ++i)
    layout.propertyRecords[i] = LayOutProperty(seg, kProperties[i]);
  for (std::size_t i = 0; i < layout.eventRecords.size(); ++i) layout.eventRecords[i] = LayOutEvent(seg, kEvents[i]);

  // Property list: 30 entries and the 0 terminator.
  layout.propertyList = seg.Reserve((kPropertyCount + 1) * 2);
  std::uint16_t at = layout.propertyList;
  for (std::uint16_t code : kHostProperties) {
    seg.PutWord(at, code);
    at = static_cast<std::uint16_t>(at + 2);
  }
  for (std::uint16_t record : layout.propertyRecords) {
    seg.PutWord(at, record);
    at = static_cast<std::uint16_t>(at + 2);
  }

  // Event list: 5 entries and the 0 terminator.
  layout.eventList = seg.Reserve((kEventCount + 1) * 2);
  at = layout.eventList;
  for (std::uint16_t code : kHostEvents) {
    seg.PutWord(at, code);
    at = static_cast<std::uint16_t>(at + 2);
  }
  for (std::uint16_t record : layout.eventRecords) {
    seg.PutWord(at, record);
    at = static_cast<std::uint16_t>(at + 2);
  }

  // The model. The procedure and the three names are filled in by VBINITCC.
  layout.model = seg.Reserve(MODEL_SIZE);
  const std::uint16_t m = layout.model;
  seg.PutWord(m + MODEL_VERSION, 0x0300);
  seg.PutLong(m + MODEL_FLAGS, 0x38);
  seg.PutLong(m + MODEL_CONTROLPROC, 0);
  seg.PutWord(m + MODEL_CLASSSTYLE, 0x0003);  // CS_VREDRAW | CS_HREDRAW
  seg.PutLong(m + MODEL_DEFAULTSTYLE, 0);
  seg.PutWord(m + MODEL_DATASIZE, kControlDataSize);
  seg.PutWord(m + MODEL_BITMAPID, 8000);
  seg.PutWord(m + MODEL_DEFAULTNAME, 0);
  seg.PutWord(m + MODEL_CLASSNAME, 0);
  seg.PutWord(m + MODEL_WINDOWCLASS, 0);
  seg.PutWord(m + MODEL_PROPERTIES, layout.propertyList);
  seg.PutWord(m + MODEL_EVENTS, layout.eventList);
  seg.PutByte(m + MODEL_DEFAULTPROP, 0);
  seg.PutByte(m + MODEL_DEFAULTEVENT, static_cast<std::uint8_t>(ORVIK_EVENT_COMINPUT));
  seg.PutByte(m + MODEL_VALUEPROP, 0);
  seg.PutWord(m + MODEL_CONTROLVERSION, 0);
}

Library& TheLibrary() {
  static Library library;
  return library;
}

}  // namespace

DataSegment& LibraryDataSegment() { return TheLibrary().segment; }
const ModelLayout& LibraryModelLayout() { return TheLibrary().layout; }
