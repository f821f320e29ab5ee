// The fake control: its model laid out by hand in a data segment image, so
// the host's reading of the bytes is exercised independently of the real
// control's tables. FAKE_BAD_MODEL builds a variant whose property list
// points outside the segment.
#include <cstring>
#include <string>

#include "host/VbApi.h"
#include "platform/base/FarPointer.h"
#include "platform/kernel/Modules.h"
#include "platform/user/User.h"
#include "tests/host/FakeControl.h"

namespace {

// Builds a control library out of plain bytes. LibMain lays the model out in g_segment, publishes
// that array as the module's data segment and registers the window class; VBINITCC then adds the
// control procedure's far reference and registers the model. Inside the model, references are
// 16-bit offsets into g_segment. FAKECTLPROC receives the host's messages and passes property
// values on to FakeWndProc as WM_USER + 1. Both write to g_log, which the tests reach through
// FakeControlLogOf.
FakeControlLog g_log;
HINSTANCE g_instance = 0;
unsigned char g_segment[512];
// Starting at 16 keeps offset 0 free, because a 0 word ends the property and event lists and marks
// an absent reference.
std::size_t g_used = 16;

// Appends without padding, so a record may begin at an odd offset; that is why words are written
// byte by byte through W16. The whole layout has to fit the 512 bytes of g_segment.
std::uint16_t Put(const void* bytes, std::size_t n) {
  const auto at = static_cast<std::uint16_t>(g_used);
  std::memcpy(g_segment + g_used, bytes, n);
  g_used += n;
  return at;
}
std::uint16_t Text(const char* s) { return Put(s, std::strlen(s) + 1); }
void W16(std::uint16_t at, std::uint16_t v) {
  g_segment[at] = static_cast<unsigned char>(v & 0xFF);
  g_segment[at + 1] = static_cast<unsigned char>(v >> 8);
}
void W32(std::uint16_t at, std::uint32_t v) {
  W16(at, static_cast<std::uint16_t>(v & 0xFFFF));
  W16(static_cast<std::uint16_t>(at + 2), static_cast<std::uint16_t>(v >> 16));
}
std::uint16_t Zeros(std::size_t n) {
  const auto at = static_cast<std::uint16_t>(g_used);
  std::memset(g_segment + g_used, 0, n);
  g_used += n;
  return at;
}

// Returns the record's offset for the property list. A negative default goes in as its two's
// complement pattern: -1 for Flag becomes 0xFFFFFFFF.
std::uint16_t Prop(const char* name, std::uint32_t flags, unsigned char offset, std::int32_t def,
                   std::uint16_t enumTexts, unsigned char enumMax) {
  const std::uint16_t n = Text(name);
  const std::uint16_t r = Zeros(PROPINFO_SIZE);
  W16(r + PROPINFO_NAME, n);
  W32(r + PROPINFO_FLAGS, flags);
  g_segment[r + PROPINFO_OFFSET] = offset;
  W32(r + PROPINFO_DEFAULT, static_cast<std::uint32_t>(def));
  W16(r + PROPINFO_ENUMLIST, enumTexts);
  g_segment[r + PROPINFO_ENUMMAX] = enumMax;
  return r;
}

std::uint16_t g_model = 0;

void LayOut() {
  g_used = 16;
  std::memset(g_segment, 0, sizeof g_segment);
  const std::uint16_t className = Text("Fake");
  // The three texts lie back to back, zero bytes included: 8 + 7 + 9 = 24.
  const std::uint16_t modes = Put("0 - Off\0" "1 - On\0" "2 - Auto\0", 24);
  // The order here fixes the property indexes that FAKECTLPROC compares with wParam. BackColor
  // takes list slot 0, so Caption is 1, Mode 2, (Info) 5 and Quiet 6.
  const std::uint16_t props[] = {
      Prop("Caption", 0x2601, 0, 0, 0, 0),
      Prop("Mode", 0x2606, 2, 1, modes, 2),
      Prop("Flag", 0x2604, 4, -1, 0, 0),
      Prop("Count", 0x2603, 6, 7, 0, 0),
      Prop("(Info)", 0x40001, 0, 0, 0, 0),
      Prop("Quiet", 0x2203, 10, 0, 0, 0),
  };
  // Eight slots hold BackColor, the six records and a last word left 0 as the terminator.
  const std::uint16_t list = Zeros(2 * 8);
  W16(list, HOST_PROP_BACKCOLOR);
  for (int i = 0; i < 6; ++i) W16(static_cast<std::uint16_t>(list + 2 + 2 * i), props[i]);
#ifdef FAKE_BAD_MODEL
  // Slot 3 held Flag's record; 0x7F00 is 32512, while the segment ends at 512.
  W16(static_cast<std::uint16_t>(list + 2 * 3), 0x7F00);  // far outside the segment
#endif

  const std::uint16_t pingTypes = Zeros(4);
  W16(pingTypes, EVENT_PARAM_STRING);
  W16(pingTypes + 2, EVENT_PARAM_INTEGER);
  const std::uint16_t pingProfile = Text("vText As String, vNumber As Integer");
  const std::uint16_t ping = Zeros(EVENTINFO_SIZE);
  W16(ping + EVENTINFO_NAME, Text("Ping"));
  W16(ping + EVENTINFO_PARAMCOUNT, 2);
  // Both parameters take a four-byte value, two words each, which matches the 8-byte block
  // FAKECTLPROC builds.
  W16(ping + EVENTINFO_PARAMWORDS, 4);
  W16(ping + EVENTINFO_PARAMTYPES, pingTypes);
  W16(ping + EVENTINFO_PROFILE, pingProfile);
  const std::uint16_t done = Zeros(EVENTINFO_SIZE);
  W16(done + EVENTINFO_NAME, Text("Done"));
  // The position in this list is the event number given to VBFireEvent: Ping is 1 and Done is 2.
  // The fourth word stays 0 and ends the list.
  const std::uint16_t events = Zeros(2 * 4);
  W16(events, 0xFFFF);
  W16(events + 2, ping);
  W16(events + 4, done);

  g_model = Zeros(MODEL_SIZE);
  W16(g_model + MODEL_VERSION, 0x0300);
  W16(g_model + MODEL_DATASIZE, 14);
  W16(g_model + MODEL_DEFAULTNAME, className);
  W16(g_model + MODEL_CLASSNAME, className);
  W16(g_model + MODEL_WINDOWCLASS, className);
  W16(g_model + MODEL_PROPERTIES, list);
  W16(g_model + MODEL_EVENTS, events);
}

void Log(std::string entry) { g_log.entries.push_back(std::move(entry)); }

std::int16_t Stored16(HCTL control, int offset) {
  auto* data = static_cast<unsigned char*>(VBDerefControl(control));
  return static_cast<std::int16_t>(data[offset] | (data[offset + 1] << 8));
}

}  // namespace

extern "C" FakeControlLog* FakeControlLogOf() { return &g_log; }

extern "C" LRESULT FakeWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) {
    std::string entry = "window " + std::to_string(wParam) + " " + std::to_string(lParam);
    // Index 1 is Caption, whose lParam is a far reference to text; other properties arrive as
    // plain numbers.
    if (wParam == 1) {
      const char* text = FarPointerAs<const char>(static_cast<FARPTR>(lParam));
      entry = std::string("window text ") + (text ? text : "(null)");
    }
    Log(entry);
    return 0;
  }
  if (msg == WM_DESTROY) Log("window destroyed");
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

extern "C" LRESULT FAKECTLPROC(HCTL control, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case VBM_SETPROPERTY:
      // Logged ahead of VBDefControlProc, so it shows the value still held from before the change.
      if (wParam == 2) Log("before " + std::to_string(Stored16(control, 2)));
      if (wParam != 6) SendMessage(hwnd, WM_USER + 1, wParam, lParam);
      break;
    case VBM_GETPROPERTYHSZ:
      // The text is made in the control's own segment, the high word of its handle, and the host
      // releases it after reading.
      if (wParam == 5) *FarPointerAs<HSZ>(static_cast<FARPTR>(lParam)) = VBCreateHsz(HIWORD(control), "Info text");
      return 0;
    case VBM_REFLECTED_COMMAND:
      if (HIWORD(static_cast<DWORD>(lParam)) == kFakePing) {
        std::int16_t number = 5;
        const char text[] = "hello";
        const FARPTR ref = MakeFarPointer(&number);
        unsigned char block[8];
        const DWORD values[2] = {ref, VBCreateHlstr(text, 5)};  // last parameter first
        std::memcpy(block, values, sizeof block);
        VBFireEvent(control, 1, block);
        // The reference points at a local, so it is given up before this scope ends; number keeps
        // what a handler wrote.
        ReleaseFarPointer(ref);
        g_log.pingValueAfter = number;
        return 0;
      }
      if (HIWORD(static_cast<DWORD>(lParam)) == kFakeDone) {
        VBFireEvent(control, 2, nullptr);
        return 0;
      }
      Log("other command");
      break;
    default:
      break;
  }
  return VBDefControlProc(control, hwnd, msg, wParam, lParam);
}

extern "C" BOOL LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  LayOut();
  platform::SetModuleDataSegment(instance, g_segment, sizeof g_segment);
  WNDCLASS wc;
  wc.lpfnWndProc = &FakeWndProc;
  wc.hInstance = instance;
  wc.lpszClassName = "Fake";
  return RegisterClass(&wc) != 0;
}

extern "C" BOOL VBINITCC(WORD, BOOL) {
  ++g_log.initCalls;
  W32(g_model + MODEL_CONTROLPROC, MakeFarPointer(reinterpret_cast<const void*>(&FAKECTLPROC)));
  return VBRegisterModel(g_instance, g_segment + g_model);
}

extern "C" void VBTERMCC() { ++g_log.termCalls; }
