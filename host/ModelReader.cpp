#include <cstdio>

#include "host/ModelInfo.h"
#include "platform/base/FarPointer.h"

namespace vbhost {
namespace {

// A list longer than this has lost its terminator.
constexpr int kMaxListEntries = 256;

class SegmentReader {
 public:
  SegmentReader(const BYTE* base, std::size_t size, std::string* error) : base_(base), size_(size), error_(error) {}

  bool Fits(std::size_t offset, std::size_t count) const { return offset != 0 && offset <= size_ && count <= size_ - offset; }

  bool Word(std::size_t offset, WORD* value) {
    if (!Check(offset, 2, "word")) return false;
    *value = static_cast<WORD>(base_[offset] | (base_[offset + 1] << 8));
    return true;
  }

  // A zero-terminated text at a reference; 0 reads as the empty text.
  bool Text(WORD offset, std::string* text) {
    text->clear();
    if (offset == 0) return true;
    for (std::size_t at = offset; at < size_; ++at) {
      if (base_[at] == 0) {
        text->assign(reinterpret_cast<const char*>(base_ + offset), at - offset);
        return true;
      }
    }
    return Fail("text at offset " + Hex(offset) + " has no terminator inside the data segment");
  }

  const BYTE* Record(WORD offset, std::size_t size, const char* what) {
    return Check(offset, size, what) ? base_ + offset : nullptr;
  }

  bool Check(std::size_t offset, std::size_t count, const char* what) {
    if (Fits(offset, count)) return true;
    return Fail(std::string(what) + " at offset " + Hex(offset) + " lies outside the data segment");
  }

  bool Fail(const std::string& message) {
    if (error_ != nullptr && error_->empty()) *error_ = message;
    return false;
  }

  static std::string Hex(std::size_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04zX", value);
    return buffer;
  }

  // The entries of a 0-terminated list of 16-bit words.
  bool List(WORD offset, std::vector<WORD>* entries, const char* what) {
    entries->clear();
    for (int i = 0; i < kMaxListEntries; ++i) {
      WORD entry = 0;
      if (!Check(offset + 2u * static_cast<unsigned>(i), 2, what)) return false;
      Word(offset + 2u * static_cast<unsigned>(i), &entry);
      if (entry == 0) return true;
      entries->push_back(entry);
    }
    return Fail(std::string(what) + " has no 0 terminator");
  }

 private:
  const BYTE* base_;
  std::size_t size_;
  std::string* error_;
};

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

bool ReadProperty(SegmentReader& seg, const ModelInfo& model, PropertyInfo* p) {
  const BYTE* r = seg.Record(p->entry, PROPINFO_SIZE, "property record");
  if (r == nullptr) return false;
  if (!seg.Text(Word16(r + PROPINFO_NAME), &p->name)) return false;
  if (p->name.empty()) return seg.Fail("property " + std::to_string(p->index) + " has no name");
  p->flags = Long32(r + PROPINFO_FLAGS);
  p->type = static_cast<BYTE>(p->flags & 0xFF);
  p->offset = r[PROPINFO_OFFSET];
  p->info = r[PROPINFO_INFO];
  p->defaultValue = static_cast<std::int32_t>(Long32(r + PROPINFO_DEFAULT));
  p->enumMax = r[PROPINFO_ENUMMAX];
  const std::size_t size = ValueSize(p->type);
  if (size == 0) return seg.Fail("property " + p->name + " has the unknown data type " + std::to_string(p->type));
  if (p->Has(PROP_STORE) && p->offset + size > model.dataSize)
    return seg.Fail("property " + p->name + " does not fit the control's data");
  if (p->type == PROP_TYPE_ENUM) {
    WORD at = Word16(r + PROPINFO_ENUMLIST);
    if (at == 0) return seg.Fail("enumeration " + p->name + " has no value texts");
    for (int v = 0; v <= p->enumMax; ++v) {
      std::string text;
      if (!seg.Text(at, &text)) return false;
      p->enumTexts.push_back(text);
      at = static_cast<WORD>(at + text.size() + 1);
    }
  }
  return true;
}

bool ReadEvent(SegmentReader& seg, EventInfo* e) {
  const BYTE* r = seg.Record(e->entry, EVENTINFO_SIZE, "event record");
  if (r == nullptr) return false;
  if (!seg.Text(Word16(r + EVENTINFO_NAME), &e->name)) return false;
  if (e->name.empty()) return seg.Fail("event " + std::to_string(e->index) + " has no name");
  e->paramCount = Word16(r + EVENTINFO_PARAMCOUNT);
  e->paramWords = Word16(r + EVENTINFO_PARAMWORDS);
  e->flags = Long32(r + EVENTINFO_FLAGS);
  if (e->paramWords < 2 * e->paramCount)
    return seg.Fail("event " + e->name + " has a parameter block too small for its parameters");
  const WORD types = Word16(r + EVENTINFO_PARAMTYPES);
  if (e->paramCount > 0) {
    if (!seg.Check(types, 2u * e->paramCount, "parameter types")) return false;
    for (WORD i = 0; i < e->paramCount; ++i) {
      WORD type = 0;
      seg.Word(types + 2u * i, &type);
      if (type != EVENT_PARAM_INTEGER && type != EVENT_PARAM_STRING)
        return seg.Fail("event " + e->name + " has the unknown parameter type " + std::to_string(type));
      e->paramTypes.push_back(type);
    }
  }
  return seg.Text(Word16(r + EVENTINFO_PROFILE), &e->profile);
}

}  // namespace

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
  return "Host" + SegmentReader::Hex(code);
}

std::string HostEventName(WORD code) { return "HostEvent" + SegmentReader::Hex(code); }

std::optional<ModelInfo> ReadModel(const BYTE* segment, std::size_t size, const BYTE* model, std::string* error) {
  SegmentReader seg(segment, size, error);
  if (segment == nullptr || model == nullptr) {
    seg.Fail("no data segment or no model");
    return std::nullopt;
  }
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
  if (m.proc == nullptr) {
    seg.Fail("the model's control procedure is not a valid far reference");
    return std::nullopt;
  }
  if (!seg.Text(Word16(model + MODEL_DEFAULTNAME), &m.defaultName) ||
      !seg.Text(Word16(model + MODEL_CLASSNAME), &m.className) ||
      !seg.Text(Word16(model + MODEL_WINDOWCLASS), &m.windowClass))
    return std::nullopt;
  if (m.className.empty() || m.windowClass.empty()) {
    seg.Fail("the model has no class name or no window class");
    return std::nullopt;
  }

  std::vector<WORD> entries;
  if (!seg.List(Word16(model + MODEL_PROPERTIES), &entries, "property list")) return std::nullopt;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PropertyInfo p;
    p.index = static_cast<int>(i);
    p.entry = entries[i];
    if (p.entry >= HOST_ENTRY_FIRST) {
      p.hostProperty = true;
      p.name = HostPropertyName(p.entry);
    } else if (!ReadProperty(seg, m, &p)) {
      return std::nullopt;
    }
    m.properties.push_back(std::move(p));
  }

  if (!seg.List(Word16(model + MODEL_EVENTS), &entries, "event list")) return std::nullopt;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EventInfo e;
    e.index = static_cast<int>(i);
    e.entry = entries[i];
    if (e.entry >= HOST_ENTRY_FIRST) {
      e.hostEvent = true;
      e.name = HostEventName(e.entry);
    } else if (!ReadEvent(seg, &e)) {
      return std::nullopt;
    }
    m.events.push_back(std::move(e));
  }
  return m;
}

}  // namespace vbhost
