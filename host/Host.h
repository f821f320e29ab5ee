// The visual host as a program uses it: load a control library, make forms,
// place controls on them, set and read properties by name, handle events,
// and run the event loop until a condition holds.
//
//   vbhost::Host host;
//   Result<vbhost::ControlLibrary*> lib = host.LoadControl("bin/liborvik.so", /*runTime=*/true);
//   if (!lib) return Fail(lib.Error());
//   vbhost::Form& form = host.CreateForm("Form1", 320, 200);
//   Result<vbhost::Control*> orvik = form.PlaceControl(*(*lib)->FindModel("Orvik"), 10, 10, 200, 60);
//   if (!orvik) return Fail(orvik.Error());
//   (*orvik)->On("ComEnd", [&](vbhost::EventArgs&) { done = true; });
//   if (Result<void> set = (*orvik)->SetProperty("vStart", 2); !set) return Fail(set.Error());
//   host.RunUntil([&] { return done; });
//
// One Host exists at a time: the host functions of VbApi.h act on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ControlLibrary.h"
#include "host/Form.h"
#include "host/HostStrings.h"
#include "host/ModelInfo.h"
#include "platform/base/Result.h"

namespace vbhost {

class Control;

// The window class of the host's forms.
inline constexpr char kFormClass[] = "VBHostForm";

class Host {
 public:
  Host();
  // Removes the forms and their controls, then unloads the libraries.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The host that is running, or nullptr.
  static Host* Current();

  // Loads the library (LoadLibrary runs its initialisation) and calls its
  // VBINITCC with the run-time flag: 0 is the design environment. Fails
  // when it cannot be loaded, is no control library or registers nothing.
  Result<ControlLibrary*> LoadControl(const std::string& path, bool runTime);
  // Removes the controls of the library's models, calls VBTERMCC and frees
  // the library.
  void UnloadControl(ControlLibrary* library);
  const std::vector<std::unique_ptr<ControlLibrary>>& Libraries() const { return libraries_; }

  Form& CreateForm(const std::string& name, std::int16_t width, std::int16_t height);
  // Destroys the form and its controls. Refused (and nothing changes) while
  // one of its controls is raising an event, or for a form of another host.
  Result<void> RemoveForm(Form& form);

  // Runs the event loop until done() holds or, on the virtual clock, nothing
  // is left to happen; limitMicros < 0 means no limit. Returns done().
  bool RunUntil(const std::function<bool()>& done, std::int64_t limitMicros = -1);

  // The host's help: requests the control procedure passed to default
  // processing, as (kind, index) pairs.
  const std::vector<std::pair<BYTE, BYTE>>& DefaultHelpRequests() const { return defaultHelp_; }

  // ---- used by the host functions and the host's windows ----
  HostStrings& Strings() { return strings_; }
  Control* ControlByHandle(HCTL handle) const;
  Control* ControlByWindow(HWND hwnd) const;
  bool KnownSegment(WORD segment) const;
  // VBRegisterModel; while a library's VBINITCC runs, why a model was
  // refused becomes the reason its loading fails.
  BOOL RegisterModel(HINSTANCE module, const void* model);
  void NoteDefaultHelp(WPARAM request);
  // A control's handle and segment, and its leaving.
  HCTL AddControl(Control* control);
  void DropControl(Control* control);

 private:
  ControlLibrary* LibraryOf(HINSTANCE module) const;

  std::vector<std::unique_ptr<ControlLibrary>> libraries_;
  std::vector<std::unique_ptr<Form>> forms_;
  std::vector<Control*> controls_;
  HostStrings strings_;
  std::vector<std::pair<BYTE, BYTE>> defaultHelp_;
  // Why RegisterModel last refused a model.
  std::string registerError_;
  // The module whose VBINITCC is running.
  ControlLibrary* initialising_ = nullptr;
  WORD nextSegment_ = 0x0100;
};

}  // namespace vbhost
