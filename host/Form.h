// A form of the host: a top-level window that holds controls. It hands a
// WM_COMMAND that one of its controls' windows sends it back to that
// control's procedure as VBM_REFLECTED_COMMAND, before the send returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/ModelInfo.h"
#include "platform/base/Result.h"

namespace vbhost {

class Control;
class Host;

class Form {
 public:
  Form(Host& host, std::string name, std::int16_t width, std::int16_t height);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Name() const { return name_; }
  HWND Window() const { return hwnd_; }
  Host& Owner() const { return host_; }

  // Places a control of the model at the position (pixels in the form's
  // client area); the name defaults to the model's default name and a
  // number. Fails when the form or the control cannot have a window.
  Result<Control*> PlaceControl(const ModelInfo& model, std::int16_t x, std::int16_t y, std::int16_t width,
                                std::int16_t height, std::string name = "");
  // Destroys the control. Refused (and nothing changes) while it is raising
  // an event, or when it is not on this form.
  Result<void> RemoveControl(Control* control);
  // Removes every control of the model (when its library is unloaded).
  void RemoveControlsOf(const ModelInfo& model);
  Control* FindControl(std::string_view name) const;
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  bool Busy() const;

  static LRESULT FormWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  Host& host_;
  std::string name_;
  HWND hwnd_ = 0;
  std::vector<std::unique_ptr<Control>> controls_;
  WORD nextId_ = 1;
};

}  // namespace vbhost
