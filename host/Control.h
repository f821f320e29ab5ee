// One control on a form: its window (of the model's window class, with the
// host's procedure in front of the window procedure, so every window message
// reaches the control procedure first), its per-control data block, and the
// program's event handlers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/EventArgs.h"
#include "host/ModelInfo.h"
#include "platform/base/Result.h"

namespace vbhost {

class Form;
class Host;

class Control {
 public:
  Control(Form& form, const ModelInfo& model, std::string name);
  // Destroys the window (through the control procedure) and frees the
  // control's texts.
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Makes the window; fails when the system refuses it.
  Result<void> Create(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, WORD id);

  HCTL Handle() const { return handle_; }
  WORD Segment() const { return HIWORD(handle_); }
  HWND Window() const { return hwnd_; }
  const ModelInfo& Model() const { return model_; }
  Form& Owner() const { return form_; }
  const std::string& Name() const { return name_; }
  // The per-control data block, as VBDerefControl gives it.
  BYTE* Data() { return data_.data(); }
  std::size_t DataSize() const { return data_.size(); }

  // ---- properties, by name, as a program sets and reads them ----
  // A number: an enumeration value must lie between 0 and the model's
  // largest value; a Boolean becomes -1 (True) or 0. Fails for an unknown
  // name, a bad value, a text property or one the host cannot set.
  Result<void> SetProperty(std::string_view name, std::int32_t value);
  // A text property: the control procedure gets a far reference to a
  // zero-terminated copy of the text.
  Result<void> SetTextProperty(std::string_view name, const std::string& text);
  // The value the host reads back from the data block (or keeps itself for
  // its own properties). Fails when the property is unknown, a text, or not
  // readable.
  Result<std::int32_t> GetProperty(std::string_view name);
  // The text the host shows for the property: a text property's text, the
  // control's display text (VBM_GETPROPERTYHSZ) where the record asks for
  // one, an enumeration's value text, or the number.
  Result<std::string> GetPropertyText(std::string_view name);

  // ---- design-time requests of the host ----
  // VBM_INITPROPPOPUP for the property; when the control answers with a
  // window the host shows it. The window, or 0.
  HWND ShowPropertyPopup(std::string_view name);
  // VBM_HELP with the kind in the low byte and the index in the high byte.
  LRESULT RequestHelp(BYTE kind, BYTE index);

  // ---- events ----
  void On(const std::string& eventName, EventHandler handler);
  // Called for every event, after the handler for its name.
  void OnAny(EventHandler handler);
  bool Firing() const { return firing_ > 0; }

  // The control procedure, called as the host calls it.
  LRESULT CallControlProc(UINT msg, WPARAM wParam, LPARAM lParam);

  // ---- host internals ----
  LRESULT DefaultProcessing(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT FireEvent(WORD eventIndex, const void* params);
  void WindowGone();

 private:
  Result<const PropertyInfo*> Find(std::string_view name) const;
  void Send(const PropertyInfo& p, std::int32_t value);
  void Store(const PropertyInfo& p, LPARAM value);
  std::int32_t Load(const PropertyInfo& p) const;
  std::string StoredText(const PropertyInfo& p) const;
  static LRESULT HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  Form& form_;
  Host& host_;
  const ModelInfo& model_;
  std::string name_;
  HCTL handle_ = 0;
  HWND hwnd_ = 0;
  WindowProc windowProc_ = nullptr;  // the window procedure behind the host's
  std::vector<BYTE> data_;
  std::map<WORD, std::int32_t> hostValues_;  // the host's own properties, by code
  std::map<std::string, EventHandler> handlers_;
  std::vector<EventHandler> anyHandlers_;
  int firing_ = 0;
};

}  // namespace vbhost
