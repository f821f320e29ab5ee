// The library's entry points, in the order the system and the host call
// them: initialisation when the system loads it, VBINITCC and VBTERMCC for
// every task that uses it, WEP before it is unloaded.
#include "control/AboutBox.h"
#include "control/ControlProcedure.h"
#include "control/ControlWindow.h"
#include "control/Library.h"
#include "control/ModelTables.h"
#include "host/VbApi.h"
#include "platform/base/FarPointer.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Modules.h"
#include "platform/user/User.h"

extern "C" BOOL LibMain(HINSTANCE instance, WORD /*dataSegment*/, WORD heapSize, LPSTR /*commandLine*/) {
  if (heapSize != 0) UnlockSegment(static_cast<UINT>(-1));
  SetLibraryInstance(instance);
  // The host reads the model from the data segment's bytes.
  const DataSegment& seg = LibraryDataSegment();
  platform::SetModuleDataSegment(instance, seg.Base(), seg.Size());

  WNDCLASS wc;
  wc.style = kOrvikClassStyle;
  wc.lpfnWndProc = &WNDPROC;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = kOrvikWindowExtra;
  wc.hInstance = instance;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kOrvikName;
  return RegisterClass(&wc) != 0 ? 1 : 0;
}

extern "C" BOOL VBINITCC(WORD /*hostVersion*/, BOOL runTime) {
  if (runTime == 0 && RegisterAboutPopupClass() != 0) SetPopupClassTask(GetCurrentTask());

  DataSegment& seg = LibraryDataSegment();
  const ModelLayout& layout = LibraryModelLayout();
  const std::uint16_t model = layout.model;
  seg.PutWord(model + MODEL_DEFAULTNAME, layout.controlName);
  seg.PutWord(model + MODEL_CLASSNAME, layout.controlName);
  seg.PutWord(model + MODEL_WINDOWCLASS, layout.controlName);
  // The procedure's far reference is made once and kept while it is valid:
  // every registration hands over the same model.
  static FARPTR procedure = 0;
  const void* target = reinterpret_cast<const void*>(&ORVIKCTLPROC);
  if (procedure == 0 || FarPointerTarget(procedure) != target) procedure = MakeFarPointer(target);
  seg.PutLong(model + MODEL_CONTROLPROC, procedure);
  return VBRegisterModel(LibraryInstance(), seg.At(model)) != 0 ? 1 : 0;
}

extern "C" void VBTERMCC() {
  if (PopupClassTask() == 0 || PopupClassTask() != GetCurrentTask()) return;
  UnregisterClass(kAboutPopupClass, LibraryInstance());
  SetPopupClassTask(0);
}

extern "C" std::int16_t WEP(std::int16_t /*exitCode*/) { return 1; }
