/*
 * Turns a model laid out as bytes into a ModelInfo of ordinary strings and vectors. ReadModel
 * takes the fixed fields first, then walks the property and event lists and passes entries that
 * refer to records to ReadProperty or ReadEvent. These reach the segment through SegmentReader,
 * which reports a bad reference as a Failure. The first Failure ends the read, so a caller gets a
 * whole ModelInfo or a reason.
 */
#include <cstdio>

#include <utility>

#include "host/ModelInfo.h"
#include "platform/base/FarPointer.h"

namespace vbhost {
namespace {

// A list longer than this has lost its terminator.
constexpr int kMaxListEntries = 256;

// Reads the data segment [base, base + size); every failure says which
// reference or record is wrong.
class SegmentReader {
 public:
  SegmentReader(const BYTE* base, std::size_t size) : base_(base), size_(size) {}

  // Offset 0 is the null reference and never fits. Testing offset against size_ first keeps the
  // subtraction from wrapping, and subtracting rather than adding keeps a large count from
  // overflowing. With size_ 100, two bytes at 98 fit and two at 99 do not.
  bool Fits(std::size_t offset, std::size_t count) const {
    return offset != 0 && offset <= size_ && count <= size_ - offset;
  }

  Result<WORD> Word(std::size_t offset) const {
    if (const Result<void> inside = Check(offset, 2, "word"); !inside) return Failure{inside.Error()};
    return static_cast<WORD>(base_[offset] | (base_[offset + 1] << 8));
  }

  // A zero-terminated text at a reference; 0 reads as the empty text.
  Result<std::string> Text(WORD offset) const {
    if (offset == 0) return std::string();
    for (std::size_t at = offset; at < size_; ++at) {
      if (base_[at] == 0) return std::string(reinterpret_cast<const char*>(base_ + offset), at - offset);
    }
    return Failure{"text at offset " + Hex(offset) + " has no terminator inside the data segment"};
  }

  Result<const BYTE*> Record(WORD offset, std::size_t size, const char* what) const {
    if (const Result<void> inside = Check(offset, size, what); !inside) return Failure{inside.Error()};
    return base_ + offset;
  }

  Result<void> Check(std::size_t offset, std::size_t count, const char* what) const {
    if (Fits(offset, count)) return {};
    return Failure{std::string(what) + " at offset " + Hex(offset) + " lies outside the data segment"};
  }

  static std::string Hex(std::size_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04zX", value);
    return buffer;
  }

  // The entries of a 0-terminated list of 16-bit words.
  Result<std::vector<WORD>> List(WORD offset, const char* what) const {
    std::vector<WORD> entries;
    // The terminator takes one of the 256 turns, so a list holds at most 255 entries.
    for (int i = 0; i < kMaxListEntries; ++i) {
      const Result<void> inside = Check(offset + 2u * static_cast<unsigned>(i), 2, what);
      if (!inside) return Failure{inside.Error()};
      // Check has just passed for the same two bytes, so the dereference, which would abort on a
      // failure, finds a value.
      const WORD entry = *Word(offset + 2u * static_cast<unsigned>(i));
      if (entry == 0) return entries;
      entries.push_back(entry);
    }
    return Failure{std::string(what) + " has no 0 terminator"};
  }

 private:
  const BYTE* base_;
  std::size_t size_;
};

// Low byte first, so the bytes 34 12 read as 0x1234. Going byte by byte also suits odd offsets
// such as MODEL_CONTROLVERSION at 33. No range is checked here; the record readers call Record
// beforehand.
WORD Word16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Long32(const BYTE* p) { return static_cast<DWORD>(Word16(p)) | (static_cast<DWORD>(Word16(p + 2)) << 16); }

// Bytes a value of the type takes in the per-control data; 0 for a type the
// host does not know.
std::size_t ValueSize(BYTE type) {
  switch (type) {
    case PROP_TYPE_TEXT: return 2;  // the text's handle within the control's segment
    case PROP_TYPE_INTEGER: return 2;
    case PROP_TYPE_LONG: return 4;
    case PROP_TYPE_BOOL: return 2;
    case PROP_TYPE_ENUM: return 2;
    default: return 0;
  }
}

// Expects index and entry to be set in p, and model.dataSize to have been read already for the
// storage check.
Result<void> ReadProperty(const SegmentReader& seg, const ModelInfo& model, PropertyInfo* p) {
  const Result<const BYTE*> record = seg.Record(p->entry, PROPINFO_SIZE, "property record");
  if (!record) return Failure{record.Error()};
  const BYTE* r = *record;
  Result<std::string> name = seg.Text(Word16(r + PROPINFO_NAME));
  if (!name) return Failure{name.Error()};
  p->name = std::move(*name);
  if (p->name.empty()) return Failure{"property " + std::to_string(p->index) + " has no name"};
  p->flags = Long32(r + PROPINFO_FLAGS);
  p->type = static_cast<BYTE>(p->flags & 0xFF);
  p->offset = r[PROPINFO_OFFSET];
  p->info = r[PROPINFO_INFO];
  p->defaultValue = static_cast<std::int32_t>(Long32(r + PROPINFO_DEFAULT));
  p->enumMax = r[PROPINFO_ENUMMAX];
  const std::size_t size = ValueSize(p->type);
  if (size == 0) return Failure{"property " + p->name + " has the unknown data type " + std::to_string(p->type)};
  // Only stored values need room. With dataSize 12 and offset 10, a 2-byte Integer ends at 12 and
  // fits, while a 4-byte Long ends at 14 and fails.
  if (p->Has(PROP_STORE) && p->offset + size > model.dataSize)
    return Failure{"property " + p->name + " does not fit the control's data"};
  if (p->type == PROP_TYPE_ENUM) {
    WORD at = Word16(r + PROPINFO_ENUMLIST);
    // Text would read reference 0 as an empty text, so a missing list has to be caught here.
    if (at == 0) return Failure{"enumeration " + p->name + " has no value texts"};
    // enumMax is the largest value, so 2 means three texts. The int counter matters: a BYTE could
    // not pass an enumMax of 255 and the loop would not end.
    for (int v = 0; v <= p->enumMax; ++v) {
      Result<std::string> text = seg.Text(at);
      if (!text) return Failure{text.Error()};
      // The size is taken before the text is moved away below. A text "Off" at 0x0040 has 3
      // characters and its zero, so the next starts at 0x0044.
      at = static_cast<WORD>(at + text->size() + 1);
      p->enumTexts.push_back(std::move(*text));
    }
  }
  return {};
}

Result<void> ReadEvent(const SegmentReader& seg, EventInfo* e) {
  const Result<const BYTE*> record = seg.Record(e->entry, EVENTINFO_SIZE, "event record");
  if (!record) return Failure{record.Error()};
  const BYTE* r = *record;
  Result<std::string> name = seg.Text(Word16(r + EVENTINFO_NAME));
  if (!name) return Failure{name.Error()};
  e->name = std::move(*name);
  if (e->name.empty()) return Failure{"event " + std::to_string(e->index) + " has no name"};
  e->paramCount = Word16(r + EVENTINFO_PARAMCOUNT);
  e->paramWords = Word16(r + EVENTINFO_PARAMWORDS);
  e->flags = Long32(r + EVENTINFO_FLAGS);
  // A parameter takes a 32-bit value, two words in the block, so three parameters need at least 6
  // words; a larger block is accepted.
  if (e->paramWords < 2 * e->paramCount)
    return Failure{"event " + e->name + " has a parameter block too small for its parameters"};
  const WORD types = Word16(r + EVENTINFO_PARAMTYPES);
  if (e->paramCount > 0) {
    // The whole array is checked once, so the Word calls in the loop find a value. An event
    // without parameters skips this and may have a 0 reference.
    if (const Result<void> inside = seg.Check(types, 2u * e->paramCount, "parameter types"); !inside)
      return Failure{inside.Error()};
    for (WORD i = 0; i < e->paramCount; ++i) {
      const WORD type = *seg.Word(types + 2u * i);
      if (type != EVENT_PARAM_INTEGER && type != EVENT_PARAM_STRING)
        return Failure{"event " + e->name + " has the unknown parameter type " + std::to_string(type)};
      e->paramTypes.push_back(type);
    }
  }
  Result<std::string> profile = seg.Text(Word16(r + EVENTINFO_PROFILE));
  if (!profile) return Failure{profile.Error()};
  e->profile = std::move(*profile);
  return {};
}

}  // namespace

// The first match wins when names repeat. The pointer leads into properties, so it is good only
// while that vector is unchanged; FindEvent works alike.
const PropertyInfo* ModelInfo::FindProperty(std::string_view name) const {
  for (const PropertyInfo& p : properties)
    if (p.name == name) return &p;
  return nullptr;
}

const EventInfo* ModelInfo::FindEvent(std::string_view name) const {
  for (const EventInfo& e : events)
    if (e.name == name) return &e;
  return nullptr;
}

// The host names only the one of its properties that controls act on; the
// others keep their code as their name.
std::string HostPropertyName(WORD code) {
  if (code == HOST_PROP_BACKCOLOR) return "BackColor";
  // Code 0xF001 becomes Host0xF001.
  return "Host" + SegmentReader::Hex(code);
}

std::string HostEventName(WORD code) { return "HostEvent" + SegmentReader::Hex(code); }

Result<ModelInfo> ReadModel(const BYTE* segment, std::size_t size, const BYTE* model) {
  if (segment == nullptr || model == nullptr) return Failure{"no data segment or no model"};
  const SegmentReader seg(segment, size);
  ModelInfo m;
  m.version = Word16(model + MODEL_VERSION);
  m.flags = Long32(model + MODEL_FLAGS);
  m.procReference = Long32(model + MODEL_CONTROLPROC);
  m.proc = reinterpret_cast<ControlProc>(FarPointerTarget(m.procReference));
  m.classStyle = Word16(model + MODEL_CLASSSTYLE);
  m.defaultStyle = Long32(model + MODEL_DEFAULTSTYLE);
  m.dataSize = Word16(model + MODEL_DATASIZE);
  m.bitmapId = Word16(model + MODEL_BITMAPID);
  m.defaultProperty = model[MODEL_DEFAULTPROP];
  m.defaultEvent = model[MODEL_DEFAULTEVENT];
  m.valueProperty = model[MODEL_VALUEPROP];
  m.controlVersion = Word16(model + MODEL_CONTROLVERSION);
  // FarPointerTarget gives nullptr for 0 and for a released reference, so both end here.
  if (m.proc == nullptr) return Failure{"the model's control procedure is not a valid far reference"};
  // A 0 reference reads as empty, which is allowed for the default name but refused just below for
  // the other two.
  for (auto [offset, text] : {std::pair{MODEL_DEFAULTNAME, &m.defaultName}, std::pair{MODEL_CLASSNAME, &m.className},
                              std::pair{MODEL_WINDOWCLASS, &m.windowClass}}) {
    Result<std::string> read = seg.Text(Word16(model + offset));
    if (!read) return Failure{read.Error()};
    *text = std::move(*read);
  }
  if (m.className.empty() || m.windowClass.empty()) return Failure{"the model has no class name or no window class"};

  const Result<std::vector<WORD>> properties = seg.List(Word16(model + MODEL_PROPERTIES), "property list");
  if (!properties) return Failure{properties.Error()};
  for (std::size_t i = 0; i < properties->size(); ++i) {
    PropertyInfo p;
    p.index = static_cast<int>(i);
    p.entry = (*properties)[i];
    // Codes and offsets share one number range, so a record can only be referenced below 0xF000.
    // Host entries are appended like the others, which keeps an entry's position in the vector
    // equal to its index in the list.
    if (p.entry >= HOST_ENTRY_FIRST) {
      p.hostProperty = true;
      p.name = HostPropertyName(p.entry);
    } else if (const Result<void> read = ReadProperty(seg, m, &p); !read) {
      return Failure{read.Error()};
    }
    m.properties.push_back(std::move(p));
  }

  const Result<std::vector<WORD>> events = seg.List(Word16(model + MODEL_EVENTS), "event list");
  if (!events) return Failure{events.Error()};
  for (std::size_t i = 0; i < events->size(); ++i) {
    EventInfo e;
    e.index = static_cast<int>(i);
    e.entry = (*events)[i];
    if (e.entry >= HOST_ENTRY_FIRST) {
      e.hostEvent = true;
      e.name = HostEventName(e.entry);
    } else if (const Result<void> read = ReadEvent(seg, &e); !read) {
      return Failure{read.Error()};
    }
    m.events.push_back(std::move(e));
  }
  // module and address still have their default values at this point.
  return m;
}

}  // namespace vbhost
