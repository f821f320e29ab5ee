/*
 * Ties libraries, forms, controls and strings together and gives static window procedures a way to
 * reach them. LoadControl runs a library's VBINITCC, which registers models through RegisterModel;
 * controls built from those models then enter a list searched by handle, window or segment. Forms
 * own the controls, while the list here holds plain pointers that each control adds and removes
 * itself. Teardown runs the other way, with controls gone before the library whose code and models
 * they use.
 */
#include "host/Host.h"

#include <algorithm>

#include "host/Control.h"
#include "platform/loop/EventLoop.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Modules.h"
#include "platform/user/User.h"

namespace vbhost {
namespace {

// Set by the constructor and read through Current by HostWindowProc and FormWindowProc, which
// receive no object of their own.
Host* g_current = nullptr;

// The host version handed to VBINITCC.
constexpr WORD kHostVersion = 0x0300;

using InitProc = BOOL (*)(WORD version, BOOL runTime);
using TermProc = void (*)();

}  // namespace

Host::Host() {
  g_current = this;
  WNDCLASS wc;
  wc.lpfnWndProc = &Form::FormWindowProc;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kFormClass;
  if (!IsClassRegistered(kFormClass)) RegisterClass(&wc);
}

Host::~Host() {
  // Forms go first, since destroying their controls still calls library code and uses the string
  // store. g_current is cleared last because the window procedures look the host up during all of
  // this.
  forms_.clear();
  while (!libraries_.empty()) UnloadControl(libraries_.back().get());
  UnregisterClass(kFormClass, 0);
  strings_.Clear();
  if (g_current == this) g_current = nullptr;
}

Host* Host::Current() { return g_current; }

Result<ControlLibrary*> Host::LoadControl(const std::string& path, bool runTime) {
  const HINSTANCE instance = LoadLibrary(path.c_str());
  // LoadLibrary reports failure with a value below 32 instead of a null handle.
  if (instance < 32) return Failure{"cannot load the control library " + path + ": " + platform::LastLoadError()};
  auto library = std::make_unique<ControlLibrary>(path, instance);
  auto init = reinterpret_cast<InitProc>(library->Export("VBINITCC"));
  if (init == nullptr) {
    FreeLibrary(instance);
    return Failure{path + " has no VBINITCC: it is not a control library"};
  }
  registerError_.clear();
  // The library is not in libraries_ yet, so LibraryOf could not find it; RegisterModel recognises
  // it through this pointer while VBINITCC runs.
  initialising_ = library.get();
  const BOOL registered = init(kHostVersion, runTime ? 1 : 0);
  initialising_ = nullptr;
  // A success result without a model counts as failure too. VBTERMCC, where exported, still runs
  // before the library is freed.
  if (registered == 0 || library->Models().empty()) {
    if (auto term = reinterpret_cast<TermProc>(library->Export("VBTERMCC"))) term();
    FreeLibrary(instance);
    if (registerError_.empty()) return Failure{"VBINITCC of " + path + " registered no control"};
    return Failure{registerError_};
  }
  libraries_.push_back(std::move(library));
  return libraries_.back().get();
}

void Host::UnloadControl(ControlLibrary* library) {
  // A pointer that is not in the list is ignored, before anything is read through it.
  auto it = std::find_if(libraries_.begin(), libraries_.end(), [&](const auto& l) { return l.get() == library; });
  if (it == libraries_.end()) return;
  for (const auto& form : forms_)
    for (const auto& model : library->Models()) form->RemoveControlsOf(*model);
  if (auto term = reinterpret_cast<TermProc>(library->Export("VBTERMCC"))) term();
  FreeLibrary(library->Instance());
  // Erasing the entry also destroys its models, so this comes after the removal of controls that
  // refer to them.
  libraries_.erase(it);
}

Form& Host::CreateForm(const std::string& name, std::int16_t width, std::int16_t height) {
  forms_.push_back(std::make_unique<Form>(*this, name, width, height));
  // Each form is allocated separately, so the reference survives later additions and ends with
  // RemoveForm or the host.
  return *forms_.back();
}

Result<void> Host::RemoveForm(Form& form) {
  auto it = std::find_if(forms_.begin(), forms_.end(), [&](const auto& f) { return f.get() == &form; });
  if (it == forms_.end()) return Failure{"the form " + form.Name() + " is not one of this host's"};
  if (form.Busy()) return Failure{"a control of the form " + form.Name() + " is raising an event"};
  // The form leaves the list first and is destroyed when owned goes out of scope, so code run by
  // its closing windows no longer finds it there.
  std::unique_ptr<Form> owned = std::move(*it);
  forms_.erase(it);
  return {};
}

bool Host::RunUntil(const std::function<bool()>& done, std::int64_t limitMicros) {
  return platform::EventLoop::Current().RunUntil(done, limitMicros);
}

Control* Host::ControlByHandle(HCTL handle) const {
  for (Control* c : controls_)
    if (c->Handle() == handle) return c;
  return nullptr;
}

Control* Host::ControlByWindow(HWND hwnd) const {
  // A control without a window also has handle 0 and would otherwise match.
  if (hwnd == 0) return nullptr;
  for (Control* c : controls_)
    if (c->Window() == hwnd) return c;
  return nullptr;
}

bool Host::KnownSegment(WORD segment) const {
  return std::any_of(controls_.begin(), controls_.end(), [&](Control* c) { return c->Segment() == segment; });
}

// Every control gets a segment of its own; the handle is the segment in the
// high word. Segments are not reused while the host runs.
HCTL Host::AddControl(Control* control) {
  const WORD segment = nextSegment_++;
  if (nextSegment_ == 0) nextSegment_ = 0x0100;
  controls_.push_back(control);
  // The first control gets segment 0x0100 and so the handle 0x01000000. Segment 0 is skipped,
  // which keeps handles nonzero.
  return static_cast<HCTL>(MAKELONG(0, segment));
}

void Host::DropControl(Control* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

ControlLibrary* Host::LibraryOf(HINSTANCE module) const {
  for (const auto& l : libraries_)
    if (l->Instance() == module) return l.get();
  return nullptr;
}

BOOL Host::RegisterModel(HINSTANCE module, const void* model) {
  ControlLibrary* library =
      (initialising_ != nullptr && initialising_->Instance() == module) ? initialising_ : LibraryOf(module);
  if (library == nullptr) {
    registerError_ = "VBRegisterModel from a module the host did not load";
    return 0;
  }
  const platform::ModuleDataSegment segment = platform::GetModuleDataSegment(module);
  Result<ModelInfo> info =
      ReadModel(static_cast<const BYTE*>(segment.base), segment.size, static_cast<const BYTE*>(model));
  if (!info) {
    // The reason is kept because VBINITCC only sees the 0; LoadControl reports it if loading
    // fails.
    registerError_ = "the model of " + library->Path() + " does not read: " + info.Error();
    return 0;
  }
  // Control::Create passes this module to CreateWindow along with the model's window class.
  info->module = module;
  info->address = static_cast<const BYTE*>(model);
  library->AddModel(std::move(*info));
  return 1;
}

void Host::NoteDefaultHelp(WPARAM request) {
  defaultHelp_.emplace_back(static_cast<BYTE>(request & 0xFF), static_cast<BYTE>(request >> 8));
}

}  // namespace vbhost
