// The host functions a control library calls, acting on the running host.
#include "host/VbApi.h"

#include "host/Control.h"
#include "host/Host.h"
#include "platform/dialogs/DialogBox.h"
#include "platform/user/User.h"

using vbhost::Control;
using vbhost::Host;

extern "C" {

BOOL VBRegisterModel(HINSTANCE module, const void* model) {
  Host* host = Host::Current();
  return host != nullptr ? host->RegisterModel(module, model) : 0;
}

LRESULT VBDefControlProc(HCTL control, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Host* host = Host::Current();
  Control* c = host != nullptr ? host->ControlByHandle(control) : nullptr;
  // A message for an unknown control, or one that comes with no current host, still gets the
  // window's default processing.
  if (c == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  return c->DefaultProcessing(hwnd, msg, wParam, lParam);
}

void* VBDerefControl(HCTL control) {
  Host* host = Host::Current();
  Control* c = host != nullptr ? host->ControlByHandle(control) : nullptr;
  return c != nullptr ? c->Data() : nullptr;
}

LRESULT VBFireEvent(HCTL control, WORD eventIndex, void* params) {
  Host* host = Host::Current();
  Control* c = host != nullptr ? host->ControlByHandle(control) : nullptr;
  // 1 tells the library that no control was found, since 0 reports a delivery.
  return c != nullptr ? c->FireEvent(eventIndex, params) : 1;
}

HSZ VBCreateHsz(WORD segment, LPCSTR text) {
  Host* host = Host::Current();
  // The null test has to come first, because the text becomes a std::string in the call below.
  if (host == nullptr || text == nullptr || !host->KnownSegment(segment)) return 0;
  return host->Strings().CreateText(segment, text);
}

HLSTR VBCreateHlstr(const void* bytes, WORD length) {
  Host* host = Host::Current();
  // A null pointer is accepted only with length 0, and the empty string is then built without
  // touching it. Otherwise the length decides, so zero bytes inside are kept.
  if (host == nullptr || (bytes == nullptr && length != 0)) return 0;
  return host->Strings().CreateString(length == 0 ? std::string()
                                                  : std::string(static_cast<const char*>(bytes), length));
}

std::int16_t VBDialogBoxParam(HINSTANCE instance, LPCSTR templateName, DialogProc proc, LPARAM param) {
  // The 0 leaves the dialog without an owner window.
  return DialogBoxParam(instance, templateName, 0, proc, param);
}

}  // extern "C"
