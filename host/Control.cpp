/*
 * Runs one control: it puts the host's procedure in front of the window's own, moves property
 * values between the program and the control's data block, and turns event parameter blocks into
 * handler calls. A property set by name is checked first, then either sent to the control
 * procedure as VBM_SETPROPERTY, to be stored once DefaultProcessing receives it, or stored
 * directly. Texts live in the host's string store, and the data block holds only their 16-bit
 * numbers. The handle given by the host ties the two together, since its high word is the segment
 * under which the texts are kept.
 */
#include "host/Control.h"

#include <cstring>

#include "host/Form.h"
#include "host/Host.h"
#include "platform/base/FarPointer.h"
#include "platform/user/User.h"

namespace vbhost {
namespace {

// The host's own messages lie above the window messages.
constexpr UINT kFirstHostMessage = 0x1000;
constexpr UINT kLastHostMessage = 0x2FFF;

// The host's default for its background colour: the window colour, white.
constexpr std::int32_t kDefaultBackColor = 0x00FFFFFF;

// These types take two bytes in the data block and the others take four. A text counts as short
// because only the low word of its HSZ is stored.
bool IsShortType(BYTE type) {
  return type == PROP_TYPE_TEXT || type == PROP_TYPE_INTEGER || type == PROP_TYPE_BOOL || type == PROP_TYPE_ENUM;
}

}  // namespace

// The handle comes first because it supplies the segment. Defaults go straight to Store, so the
// control procedure is not called for them. Text properties keep the zeroed block's 0, which
// StoredText reads as an empty text.
Control::Control(Form& form, const ModelInfo& model, std::string name)
    : form_(form), host_(form.Owner()), model_(model), name_(std::move(name)), data_(model.dataSize, 0) {
  handle_ = host_.AddControl(this);
  hostValues_[HOST_PROP_BACKCOLOR] = kDefaultBackColor;
  for (const PropertyInfo& p : model_.properties)
    if (!p.hostProperty && p.Has(PROP_STORE) && p.type != PROP_TYPE_TEXT) Store(p, p.defaultValue);
}

// The order matters: the window goes while the control is still listed with the host, so
// HostWindowProc can find it and pass on the final messages. Only then are its texts freed and the
// control dropped.
Control::~Control() {
  if (hwnd_ != 0 && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  host_.Strings().FreeSegment(Segment());
  host_.DropControl(this);
}

Result<void> Control::Create(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, WORD id) {
  const DWORD style = WS_CHILD | WS_VISIBLE | model_.defaultStyle;
  hwnd_ = CreateWindow(model_.windowClass.c_str(), "", style, x, y, width, height, form_.Window(), id, model_.module,
                       nullptr);
  if (hwnd_ == 0) return Failure{"the window of class " + model_.windowClass + " cannot be created"};
  // Messages pass through HostWindowProc only from here on. The former procedure is kept because
  // DefaultProcessing passes window messages on to it.
  windowProc_ = SubclassWindow(hwnd_, &Control::HostWindowProc);
  return {};
}

// Every message of the control's window goes to the control procedure first;
// its default processing hands window messages on to the window procedure.
LRESULT Control::HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Host* host = Host::Current();
  // The procedure is static and shared by all controls, so the window handle is the only way back
  // to the object.
  Control* control = host != nullptr ? host->ControlByWindow(hwnd) : nullptr;
  if (control == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  const LRESULT result = control->model_.proc(control->handle_, hwnd, msg, wParam, lParam);
  // The handle is cleared only after the control procedure has handled WM_NCDESTROY, since the
  // lookup above depends on it.
  if (msg == WM_NCDESTROY) control->WindowGone();
  return result;
}

// With the handle at 0 the destructor skips DestroyWindow and FireEvent skips writing integers
// back.
void Control::WindowGone() { hwnd_ = 0; }

LRESULT Control::CallControlProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return model_.proc(handle_, hwnd_, msg, wParam, lParam);
}

LRESULT Control::DefaultProcessing(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == VBM_SETPROPERTY) {
    // wParam is the property's index in the model, the same number Send and ShowPropertyPopup pass
    // as p.index.
    if (wParam >= model_.properties.size()) return 0;
    const PropertyInfo& p = model_.properties[wParam];
    // Host properties are kept by their code outside the data block. A property that is neither
    // the host's nor marked PROP_STORE is dropped silently.
    if (p.hostProperty)
      hostValues_[p.entry] = lParam;
    else if (p.Has(PROP_STORE))
      Store(p, lParam);
    return 0;
  }
  if (msg == VBM_HELP) {
    host_.NoteDefaultHelp(wParam);
    return 0;
  }
  // Host messages without default handling end here, so the window procedure never sees them.
  if (msg >= kFirstHostMessage && msg <= kLastHostMessage) return 0;
  if (windowProc_ != nullptr && hwnd != 0) return CallWindowProc(windowProc_, hwnd, msg, wParam, lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Control::Store(const PropertyInfo& p, LPARAM value) {
  // The whole value must fit: a short property at offset 10 needs a block of at least 12 bytes, a
  // long one 14. Otherwise nothing is written.
  if (p.offset + (IsShortType(p.type) ? 2u : 4u) > data_.size()) return;
  BYTE* at = data_.data() + p.offset;
  if (p.type == PROP_TYPE_TEXT) {
    // The value is a far reference to the text; the data keeps the number of
    // the host's copy within this control's segment.
    const WORD old = static_cast<WORD>(at[0] | (at[1] << 8));
    // The replaced text is released before its number is overwritten, because the block holds the
    // number needed to free it. 0 means there was no text yet.
    if (old != 0) host_.Strings().FreeText(static_cast<HSZ>(MAKELONG(old, Segment())));
    const char* text = FarPointerAs<const char>(static_cast<FARPTR>(value));
    const HSZ copy = host_.Strings().CreateText(Segment(), text != nullptr ? text : "");
    // The high word can be left out because it equals Segment(); StoredText joins the two halves
    // again.
    value = LOWORD(copy);
  }
  // Bytes are written one at a time, low byte first, so the offset need not be aligned. True,
  // stored as -1, becomes FF FF.
  const auto bits = static_cast<DWORD>(value);
  at[0] = static_cast<BYTE>(bits & 0xFF);
  at[1] = static_cast<BYTE>((bits >> 8) & 0xFF);
  if (!IsShortType(p.type)) {
    at[2] = static_cast<BYTE>((bits >> 16) & 0xFF);
    at[3] = static_cast<BYTE>((bits >> 24) & 0xFF);
  }
}

std::int32_t Control::Load(const PropertyInfo& p) const {
  if (p.offset + (IsShortType(p.type) ? 2u : 4u) > data_.size()) return 0;
  const BYTE* at = data_.data() + p.offset;
  // The cast to 16 bits restores the sign: the bytes FE FF give 0xFFFE, which is returned as -2.
  if (IsShortType(p.type)) return static_cast<std::int16_t>(at[0] | (at[1] << 8));
  return static_cast<std::int32_t>(static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) |
                                   (static_cast<DWORD>(at[2]) << 16) | (static_cast<DWORD>(at[3]) << 24));
}

std::string Control::StoredText(const PropertyInfo& p) const {
  // The cast removes the sign extension made by Load: text number 0x8001 comes back as -32767 and
  // is 0x8001 again here.
  const WORD number = static_cast<WORD>(Load(p));
  if (number == 0) return "";
  const std::string* text = host_.Strings().Text(static_cast<HSZ>(MAKELONG(number, Segment())));
  return text != nullptr ? *text : "";
}

Result<const PropertyInfo*> Control::Find(std::string_view name) const {
  const PropertyInfo* p = model_.FindProperty(name);
  if (p == nullptr) return Failure{name_ + " has no property " + std::string(name)};
  return p;
}

// Where the message is sent, the control procedure can act on the new value, and nothing is stored
// here. Otherwise the value goes into the block without the control being told.
void Control::Send(const PropertyInfo& p, std::int32_t value) {
  if (p.hostProperty || p.Has(PROP_SETMESSAGE))
    CallControlProc(VBM_SETPROPERTY, static_cast<WPARAM>(p.index), value);
  else
    Store(p, value);
}

Result<void> Control::SetProperty(std::string_view name, std::int32_t value) {
  const Result<const PropertyInfo*> found = Find(name);
  if (!found) return Failure{found.Error()};
  const PropertyInfo* p = *found;
  // Host properties skip the type checks below, so their values are passed on unchanged.
  if (p->hostProperty) {
    Send(*p, value);
    return {};
  }
  if (p->type == PROP_TYPE_TEXT) return Failure{p->name + " takes a text"};
  if (!p->Has(PROP_STORE) && !p->Has(PROP_SETMESSAGE)) return Failure{p->name + " cannot be set"};
  switch (p->type) {
    case PROP_TYPE_ENUM:
      if (value < 0 || value > p->enumMax)
        return Failure{"invalid value " + std::to_string(value) + " for " + p->name + " (0 to " +
                       std::to_string(p->enumMax) + ")"};
      break;
    // Every nonzero value becomes -1, so 5 is stored as -1 and reads back as such.
    case PROP_TYPE_BOOL: value = value != 0 ? -1 : 0; break;
    case PROP_TYPE_INTEGER:
      // Store keeps only two bytes of an Integer, so 40000 would read back as -25536 without this
      // check.
      if (value < -32768 || value > 32767)
        return Failure{"invalid value " + std::to_string(value) + " for " + p->name + " (an Integer)"};
      break;
    default: break;
  }
  Send(*p, value);
  return {};
}

Result<void> Control::SetTextProperty(std::string_view name, const std::string& text) {
  const Result<const PropertyInfo*> found = Find(name);
  if (!found) return Failure{found.Error()};
  const PropertyInfo* p = *found;
  if (p->hostProperty || p->type != PROP_TYPE_TEXT) return Failure{p->name + " is not a text property"};
  if (!p->Has(PROP_STORE) && !p->Has(PROP_SETMESSAGE)) return Failure{p->name + " cannot be set"};
  // The text travels as a zero-terminated string, so anything after a zero byte would be lost.
  if (text.find('\0') != std::string::npos) return Failure{"a text for " + p->name + " cannot hold a zero byte"};
  const std::string copy = text;
  const FARPTR ref = MakeFarPointer(copy.c_str());
  Send(*p, static_cast<std::int32_t>(ref));
  // The reference is valid only during Send. Store has made the host's own copy by then; a control
  // procedure that keeps the text must copy it too.
  ReleaseFarPointer(ref);
  return {};
}

Result<std::int32_t> Control::GetProperty(std::string_view name) {
  const Result<const PropertyInfo*> found = Find(name);
  if (!found) return Failure{found.Error()};
  const PropertyInfo* p = *found;
  if (p->hostProperty) {
    auto it = hostValues_.find(p->entry);
    // A host property that was never set reads as 0, except the background colour, which the
    // constructor fills in.
    return it == hostValues_.end() ? 0 : it->second;
  }
  if (p->type == PROP_TYPE_TEXT) return Failure{p->name + " is a text property"};
  if (!p->Has(PROP_READBACK)) return Failure{p->name + " cannot be read"};
  return Load(*p);
}

Result<std::string> Control::GetPropertyText(std::string_view name) {
  const Result<const PropertyInfo*> found = Find(name);
  if (!found) return Failure{found.Error()};
  const PropertyInfo* p = *found;
  // This test comes before the one for text properties, so a control that supplies display text is
  // asked even when the property is itself a text.
  if (!p->hostProperty && p->Has(PROP_DISPLAYTEXT)) {
    HSZ slot = 0;
    const FARPTR ref = MakeFarPointer(&slot);
    CallControlProc(VBM_GETPROPERTYHSZ, static_cast<WPARAM>(p->index), static_cast<LPARAM>(ref));
    ReleaseFarPointer(ref);
    std::string text;
    // The control answers by writing an HSZ into slot. The text is copied out before the handle is
    // freed, and a slot left at 0 gives an empty text.
    if (const std::string* shown = host_.Strings().Text(slot)) text = *shown;
    if (slot != 0) host_.Strings().FreeText(slot);
    return text;
  }
  if (!p->hostProperty && p->type == PROP_TYPE_TEXT) {
    if (!p->Has(PROP_READBACK)) return Failure{p->name + " cannot be read"};
    return StoredText(*p);
  }
  const Result<std::int32_t> value = GetProperty(name);
  if (!value) return Failure{value.Error()};
  // A value outside the enumeration falls through and is shown as a plain number.
  if (p->type == PROP_TYPE_ENUM && *value >= 0 && *value <= p->enumMax) return p->enumTexts[*value];
  if (p->type == PROP_TYPE_BOOL) return std::string(*value != 0 ? "True" : "False");
  return std::to_string(*value);
}

HWND Control::ShowPropertyPopup(std::string_view name) {
  const Result<const PropertyInfo*> p = Find(name);
  if (!p) return 0;
  const HWND popup =
      LOWORD(static_cast<DWORD>(CallControlProc(VBM_INITPROPPOPUP, static_cast<WPARAM>((*p)->index), 0)));
  if (popup != 0 && IsWindow(popup)) ShowWindow(popup, SW_SHOW);
  return popup;
}

LRESULT Control::RequestHelp(BYTE kind, BYTE index) {
  // Kind 2 with index 5 is sent as 0x0502; Host::NoteDefaultHelp splits it the same way.
  return CallControlProc(VBM_HELP, static_cast<WPARAM>(kind | (index << 8)), 0);
}

// A second handler for the same name replaces the first, whereas OnAny adds to its list.
void Control::On(const std::string& eventName, EventHandler handler) { handlers_[eventName] = std::move(handler); }

void Control::OnAny(EventHandler handler) { anyHandlers_.push_back(std::move(handler)); }

// The parameter block holds one 32-bit value per parameter, the last first.
LRESULT Control::FireEvent(WORD eventIndex, const void* params) {
  // A result of 1 means the event was not delivered, 0 that it was, even if no handler exists.
  if (eventIndex >= model_.events.size()) return 1;
  const EventInfo& e = model_.events[eventIndex];
  if (e.paramCount > 0 && params == nullptr) return 1;
  const auto* block = static_cast<const BYTE*>(params);
  std::vector<DWORD> raw(e.paramCount);
  std::vector<std::int16_t*> integers(e.paramCount, nullptr);
  EventArgs args{*this, e, std::vector<EventArg>(e.paramCount)};
  bool valid = true;
  for (WORD i = 0; i < e.paramCount; ++i) {
    // With three parameters, the first is read at offset 8 and the last at offset 0. memcpy makes
    // no demand on the block's alignment.
    std::memcpy(&raw[i], block + 4u * (e.paramCount - 1u - i), 4);
    EventArg& arg = args.values[i];
    arg.type = e.paramTypes[i];
    if (arg.type == EVENT_PARAM_STRING) {
      const std::string* text = host_.Strings().String(raw[i]);
      if (text != nullptr) arg.text = *text;
      valid = valid && text != nullptr;
    } else {
      integers[i] = FarPointerAs<std::int16_t>(raw[i]);
      if (integers[i] != nullptr) arg.integer = *integers[i];
      valid = valid && integers[i] != nullptr;
    }
  }
  if (!valid) {
    // A parameter that does not resolve: the event is not delivered, and the
    // strings made for it are released all the same.
    for (WORD i = 0; i < e.paramCount; ++i)
      if (args.values[i].type == EVENT_PARAM_STRING) host_.Strings().FreeString(raw[i]);
    return 1;
  }

  // A count rather than a flag, because a handler may cause another event of the same control.
  // While it is above 0, Form::RemoveControl refuses to destroy the control.
  ++firing_;
  auto named = handlers_.find(e.name);
  if (named != handlers_.end()) {
    // The handler runs from a copy, so it may call On for its own event without destroying the
    // function being executed.
    EventHandler handler = named->second;
    handler(args);
  }
  // The list is copied for the same reason; a handler added during this event is first called for
  // the next one.
  const std::vector<EventHandler> any = anyHandlers_;
  for (const EventHandler& handler : any) handler(args);
  --firing_;

  // Integers go back by reference, unless the control's window went away
  // meanwhile and took them with it. Strings were made for this event.
  const bool alive = hwnd_ != 0 && IsWindow(hwnd_);
  for (WORD i = 0; i < e.paramCount; ++i) {
    if (integers[i] != nullptr && alive) *integers[i] = args.values[i].integer;
    if (args.values[i].type == EVENT_PARAM_STRING) host_.Strings().FreeString(raw[i]);
  }
  return 0;
}

}  // namespace vbhost
