#include "host/Form.h"

#include <algorithm>

#include "host/Control.h"
#include "host/Host.h"
#include "platform/user/User.h"

namespace vbhost {

Form::Form(Host& host, std::string name, std::int16_t width, std::int16_t height)
    : host_(host), name_(std::move(name)) {
  hwnd_ = CreateWindow(kFormClass, name_.c_str(), WS_OVERLAPPED | WS_VISIBLE, 0, 0, width, height, 0, 0, 0, nullptr);
}

Form::~Form() {
  // One by one, each out of the list before its window goes.
  while (!controls_.empty()) {
    std::unique_ptr<Control> last = std::move(controls_.back());
    controls_.pop_back();
    last.reset();
  }
  if (hwnd_ != 0 && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

Result<Control*> Form::PlaceControl(const ModelInfo& model, std::int16_t x, std::int16_t y, std::int16_t width,
                                    std::int16_t height, std::string name) {
  const WORD id = nextId_++;
  if (name.empty()) name = model.defaultName + std::to_string(id);
  auto control = std::make_unique<Control>(*this, model, std::move(name));
  if (hwnd_ == 0) return Failure{"the form " + name_ + " has no window"};
  if (const Result<void> made = control->Create(x, y, width, height, id); !made) return Failure{made.Error()};
  controls_.push_back(std::move(control));
  return controls_.back().get();
}

Result<void> Form::RemoveControl(Control* control) {
  auto it = std::find_if(controls_.begin(), controls_.end(), [&](const auto& c) { return c.get() == control; });
  if (it == controls_.end()) return Failure{"the control is not on the form " + name_};
  if (control->Firing()) return Failure{"the control " + control->Name() + " is raising an event"};
  // Out of the list first: destroying the window runs the control's code,
  // which may look the form's controls up.
  std::unique_ptr<Control> owned = std::move(*it);
  controls_.erase(it);
  owned.reset();
  return {};
}

void Form::RemoveControlsOf(const ModelInfo& model) {
  std::vector<Control*> doomed;
  for (const auto& c : controls_)
    if (&c->Model() == &model) doomed.push_back(c.get());
  // A control that is raising an event is left in place.
  for (Control* c : doomed) static_cast<void>(RemoveControl(c));
}

Control* Form::FindControl(std::string_view name) const {
  for (const auto& c : controls_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

bool Form::Busy() const {
  return std::any_of(controls_.begin(), controls_.end(), [](const auto& c) { return c->Firing(); });
}

// A control's window reports to its form with WM_COMMAND; the form hands it
// straight back to that control's procedure.
LRESULT Form::FormWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    Host* host = Host::Current();
    Control* control = host != nullptr ? host->ControlByWindow(LOWORD(static_cast<DWORD>(lParam))) : nullptr;
    if (control != nullptr && control->Owner().Window() == hwnd)
      return control->CallControlProc(VBM_REFLECTED_COMMAND, wParam, lParam);
  }
  // A form goes only when the program removes it.
  if (msg == WM_CLOSE) return 0;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace vbhost
