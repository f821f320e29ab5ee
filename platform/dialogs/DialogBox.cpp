#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "platform/dialogs/DialogBox.h"
#include "platform/base/PlatformReset.h"
#include "platform/loop/EventLoop.h"
#include "platform/gdi/Gdi.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/MessageBoxWindow.h"
#include "platform/kernel/Resources.h"
#include "platform/gdi/SystemFont.h"
#include "platform/user/User.h"

namespace platform {
namespace {

// ---- template text --------------------------------------------------------

struct Tokens {
  std::vector<std::string> words;  // quoted texts keep their quotes' content
  std::vector<bool> quoted;
};

Result<Tokens> Tokenise(std::string_view line) {
  Tokens out;
  std::size_t at = 0;
  while (at < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[at])) || line[at] == ',') {
      ++at;
    } else if (line[at] == '"') {
      const std::size_t end = line.find('"', at + 1);
      if (end == std::string_view::npos) return Failure{"a text has no closing quote: " + std::string(line)};
      out.words.emplace_back(line.substr(at + 1, end - at - 1));
      out.quoted.push_back(true);
      at = end + 1;
    } else {
      std::size_t end = at;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != ',') ++end;
      out.words.emplace_back(line.substr(at, end - at));
      out.quoted.push_back(false);
      at = end;
    }
  }
  return out;
}

bool Number(const std::string& word, std::int16_t* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 0);
  if (*end != '\0' || v < -32768 || v > 32767) return false;
  *value = static_cast<std::int16_t>(v);
  return true;
}

bool StyleBit(const std::string& word, DWORD* bits) {
  static const std::map<std::string, DWORD> kStyles = {
      {"WS_POPUP", WS_POPUP},     {"WS_CHILD", WS_CHILD},           {"WS_VISIBLE", WS_VISIBLE},
      {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER},         {"WS_TABSTOP", WS_TABSTOP},
      {"WS_GROUP", 0x00020000},   {"DS_MODALFRAME", DS_MODALFRAME}, {"WS_SYSMENU", 0x00080000},
      {"SS_LEFT", SS_LEFT},       {"SS_CENTER", SS_CENTER},         {"SS_RIGHT", SS_RIGHT},
      {"SS_ICON", SS_ICON},       {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}};
  auto it = kStyles.find(word);
  if (it == kStyles.end()) return false;
  *bits |= it->second;
  return true;
}

struct Rect16 {
  std::int16_t x, y, cx, cy;
};

Result<Rect16> Geometry(const Tokens& t, std::size_t from) {
  Rect16 r{};
  if (t.words.size() < from + 4 || !Number(t.words[from], &r.x) || !Number(t.words[from + 1], &r.y) ||
      !Number(t.words[from + 2], &r.cx) || !Number(t.words[from + 3], &r.cy))
    return Failure{t.words[0] + " needs x, y, width and height"};
  return r;
}

// ---- running dialogs -------------------------------------------------------

struct DialogRun {
  HWND hwnd = 0;
  DialogProc proc = nullptr;
  HINSTANCE instance = 0;
  bool ended = false;
  std::int16_t result = 0;
  std::int16_t defaultId = IDOK;
  std::int16_t frame = 0;    // frame thickness in pixels
  std::int16_t caption = 0;  // caption height in pixels, its line included
  std::string captionText;
  std::vector<HWND> tabStops;  // the items Tab visits, in template order
  HWND focus = 0;              // the item that takes Enter and the space bar
  bool showFocus = false;      // shown once the user moves it with Tab
};

struct ItemInfo {
  HINSTANCE instance = 0;
  DWORD style = 0;
  bool isButton = false;
  std::int16_t id = 0;
  bool pressed = false;  // the left button went down on it
};

struct DialogState {
  std::map<HWND, DialogRun*> runs;
  std::vector<HWND> stack;
  std::map<HWND, ItemInfo> items;
  std::map<std::pair<HINSTANCE, std::string>, DialogTemplate> registered;
  std::function<void(HWND)> observer;
};

DialogState& State() {
  static DialogState state;
  return state;
}

[[maybe_unused]] const bool kResetRegistered = [] {
  OnPlatformReset(ResetStage::kClients, [] {
    DialogState& s = State();
    s.items.clear();
    s.registered.clear();
    s.observer = nullptr;
  });
  return true;
}();

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::int16_t ToPixelsX(std::int16_t du) { return static_cast<std::int16_t>(du * SystemFontAverageWidth() / 4); }
std::int16_t ToPixelsY(std::int16_t du) { return static_cast<std::int16_t>(du * SystemFontHeight() / 8); }

void Fill(HDC hdc, int left, int top, int right, int bottom, std::int16_t sysColour) {
  const RECT r{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
               static_cast<std::int16_t>(bottom)};
  FillRect(hdc, &r, static_cast<HBRUSH>(sysColour + 1));
}

std::int16_t TextWidth(const std::string& text) {
  return static_cast<std::int16_t>(text.size() * static_cast<std::size_t>(SystemFontAverageWidth()));
}

void DrawText(HDC hdc, int x, int y, const std::string& text, std::int16_t sysColour) {
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(sysColour));
  TextOut(hdc, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), text.c_str(),
          static_cast<std::int16_t>(text.size()));
}

std::string WindowText(HWND hwnd) {
  char buffer[256] = "";
  GetWindowText(hwnd, buffer, sizeof buffer);
  return buffer;
}

// The icons of message boxes, drawn here rather than carried by a module:
// an item text "#stop" (or "#exclamation", "#information", "#question")
// names one. 32 x 32 pixels: a disc with a black rim and its sign in it.
std::optional<Image> SystemIcon(const std::string& name) {
  struct Look {
    const char* name;
    COLORREF disc;
    COLORREF sign;
    char glyph;  // 0: a white cross
  };
  static const Look kLooks[] = {{"#stop", RGB(255, 0, 0), RGB(255, 255, 255), 0},
                                {"#exclamation", RGB(255, 255, 0), RGB(0, 0, 0), '!'},
                                {"#information", RGB(0, 0, 255), RGB(255, 255, 255), 'i'},
                                {"#question", RGB(255, 255, 255), RGB(0, 0, 0), '?'}};
  const Look* look = nullptr;
  for (const Look& l : kLooks)
    if (name == l.name) look = &l;
  if (look == nullptr) return std::nullopt;
  Image image;
  image.width = image.height = 32;
  image.pixels.assign(32 * 32, kTransparent);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int dx = 2 * x - 31, dy = 2 * y - 31;  // twice the distance from the centre
      const int d2 = dx * dx + dy * dy;
      COLORREF& p = image.pixels[static_cast<std::size_t>(y) * 32 + x];
      if (d2 <= 30 * 30) p = RGB(0, 0, 0);
      if (d2 <= 27 * 27) p = look->disc;
      if (look->glyph == 0 && d2 <= 20 * 20 && (std::abs(dx - dy) <= 4 || std::abs(dx + dy) <= 4)) p = look->sign;
    }
  }
  if (look->glyph != 0) {
    // The sign is the system font's glyph at twice its size, centred.
    const unsigned char* rows = SystemFontGlyph(static_cast<unsigned char>(look->glyph));
    const int glyphRows = std::min(systemfont::kGlyphHeight, 16);
    const int top = (32 - 2 * glyphRows) / 2;
    for (int row = 0; row < glyphRows; ++row)
      for (int col = 0; col < 8; ++col)
        if (rows[row] & (0x80 >> col))
          for (int sy = 0; sy < 2; ++sy)
            for (int sx = 0; sx < 2; ++sx)
              image.pixels[static_cast<std::size_t>(top + 2 * row + sy) * 32 + 8 + 2 * col + sx] = look->sign;
  }
  image.colourCount = 4;
  return image;
}

DialogRun* RunOf(HWND dialog) {
  auto it = State().runs.find(dialog);
  return it == State().runs.end() ? nullptr : it->second;
}

void SetFocusItem(DialogRun& run, HWND item) {
  if (run.focus == item) return;
  const HWND old = run.focus;
  run.focus = item;
  if (!run.showFocus) return;
  if (old != 0) InvalidateRect(old, nullptr, 1);
  if (item != 0) InvalidateRect(item, nullptr, 1);
}

// The frame: a black line, a band of the active caption colour, a black
// line; the caption bar in the same colour with its text centred in the
// caption text colour, and a black line under it; the rest the window colour.
void PaintDialog(HWND hwnd, const DialogRun& run) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int w = rc.right, h = rc.bottom, f = run.frame;
  if (f > 0) {
    Fill(hdc, 0, 0, w, h, COLOR_WINDOWFRAME);
    if (f > 2) {
      Fill(hdc, 1, 1, w - 1, h - 1, COLOR_ACTIVECAPTION);
      Fill(hdc, f - 1, f - 1, w - f + 1, h - f + 1, COLOR_WINDOWFRAME);
    }
  }
  Fill(hdc, f, f, w - f, h - f, COLOR_WINDOW);
  if (run.caption > 0) {
    Fill(hdc, f, f, w - f, f + run.caption - 1, COLOR_ACTIVECAPTION);
    Fill(hdc, f, f + run.caption - 1, w - f, f + run.caption, COLOR_WINDOWFRAME);
    const int x = (w - TextWidth(run.captionText)) / 2;
    const int y = f + (run.caption - 1 - SystemFontHeight()) / 2;
    DrawText(hdc, x, y, run.captionText, COLOR_CAPTIONTEXT);
  }
  EndPaint(hwnd, &ps);
}

// A push button: a black outline (two lines for the default button) with
// cut corners, a raised face, the text centred.
void PaintButton(HWND hwnd, const ItemInfo& item) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int w = rc.right, h = rc.bottom;
  const int b = (item.style & 0xF) == BS_DEFPUSHBUTTON ? 2 : 1;
  Fill(hdc, 0, 0, w, h, COLOR_WINDOWFRAME);
  Fill(hdc, b, b, w - b, h - b, COLOR_BTNFACE);
  Fill(hdc, b, b, w - b, b + 1, COLOR_BTNHIGHLIGHT);
  Fill(hdc, b, b, b + 1, h - b, COLOR_BTNHIGHLIGHT);
  Fill(hdc, b, h - b - 2, w - b, h - b, COLOR_BTNSHADOW);
  Fill(hdc, w - b - 2, b, w - b, h - b, COLOR_BTNSHADOW);
  for (int x : {0, w - 1})
    for (int y : {0, h - 1}) Fill(hdc, x, y, x + 1, y + 1, COLOR_WINDOW);
  const std::string text = WindowText(hwnd);
  DrawText(hdc, (w - TextWidth(text)) / 2, (h - SystemFontHeight()) / 2, text, COLOR_BTNTEXT);
  if (const DialogRun* run = RunOf(GetParent(hwnd)); run != nullptr && run->showFocus && run->focus == hwnd) {
    // The focus: a dotted line around the face, inside its edges.
    const int l = b + 2, t = b + 2, r = w - b - 3, btm = h - b - 3;
    for (int x = l; x <= r; x += 2) {
      Fill(hdc, x, t, x + 1, t + 1, COLOR_BTNTEXT);
      Fill(hdc, x, btm, x + 1, btm + 1, COLOR_BTNTEXT);
    }
    for (int y = t; y <= btm; y += 2) {
      Fill(hdc, l, y, l + 1, y + 1, COLOR_BTNTEXT);
      Fill(hdc, r, y, r + 1, y + 1, COLOR_BTNTEXT);
    }
  }
  EndPaint(hwnd, &ps);
}

void PaintStatic(HWND hwnd, const ItemInfo& item) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const std::string text = WindowText(hwnd);
  if ((item.style & 0xF) == SS_ICON) {
    // A painting has nobody to tell why an icon is missing: it stays blank.
    std::optional<Image> icon;
    if (text.starts_with('#')) {
      icon = SystemIcon(text);
    } else if (Result<Image> loaded = LoadImageResource(item.instance, RT_ICON, text.c_str())) {
      icon = std::move(*loaded);
    }
    if (icon) DrawImage(hdc, 0, 0, *icon);
  } else {
    Fill(hdc, 0, 0, rc.right, rc.bottom, COLOR_WINDOW);
    int x = 0;
    if ((item.style & 0xF) == SS_CENTER) x = (rc.right - TextWidth(text)) / 2;
    if ((item.style & 0xF) == SS_RIGHT) x = rc.right - TextWidth(text);
    DrawText(hdc, x, 0, text, COLOR_WINDOWTEXT);
  }
  EndPaint(hwnd, &ps);
}

LRESULT ItemWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogState& state = State();
  auto it = state.items.find(hwnd);
  if (it == state.items.end()) return DefWindowProc(hwnd, msg, wParam, lParam);
  const ItemInfo item = it->second;
  switch (msg) {
    case WM_PAINT:
      if (item.isButton)
        PaintButton(hwnd, item);
      else
        PaintStatic(hwnd, item);
      return 0;
    case BM_CLICK:
      if (item.isButton)
        SendMessage(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(item.id), MAKELPARAM(hwnd, BN_CLICKED));
      return 0;
    case WM_LBUTTONDOWN:
      // A button clicks when the button that went down on it comes up on it.
      if (item.isButton) {
        it->second.pressed = true;
        if (DialogRun* run = RunOf(GetParent(hwnd))) SetFocusItem(*run, hwnd);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!item.isButton || !item.pressed) return 0;
      it->second.pressed = false;
      RECT rc;
      GetClientRect(hwnd, &rc);
      const auto x = static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(lParam)));
      const auto y = static_cast<std::int16_t>(HIWORD(static_cast<DWORD>(lParam)));
      if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) SendMessage(hwnd, BM_CLICK, 0, 0);
      return 0;
    }
    case WM_KEYDOWN:
      // Keys go to the dialog, which knows the default and cancel commands.
      return SendMessage(GetParent(hwnd), msg, wParam, lParam);
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, 1);
      return r;
    }
    case WM_NCDESTROY: state.items.erase(hwnd); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogState& state = State();
  auto it = state.runs.find(hwnd);
  DialogRun* run = it == state.runs.end() ? nullptr : it->second;
  if (run != nullptr && run->proc != nullptr) {
    const BOOL handled = run->proc(hwnd, msg, wParam, lParam);
    if (handled != 0 && msg != WM_PAINT) return handled;
  }
  switch (msg) {
    case WM_KEYDOWN:
      if (run != nullptr && wParam == VK_RETURN) {
        // The default push button, or the one the user moved the focus to.
        std::int16_t id = run->defaultId;
        if (auto f = state.items.find(run->focus); run->showFocus && f != state.items.end() && f->second.isButton)
          id = f->second.id;
        SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(DialogItem(hwnd, id), BN_CLICKED));
        return 0;
      }
      if (run != nullptr && wParam == VK_SPACE) {
        if (auto f = state.items.find(run->focus); f != state.items.end() && f->second.isButton)
          SendMessage(run->focus, BM_CLICK, 0, 0);
        return 0;
      }
      if (run != nullptr && wParam == VK_TAB && !run->tabStops.empty()) {
        auto at = std::find(run->tabStops.begin(), run->tabStops.end(), run->focus);
        const HWND next =
            (at == run->tabStops.end() || at + 1 == run->tabStops.end()) ? run->tabStops.front() : *(at + 1);
        if (!run->showFocus) {
          run->showFocus = true;
          if (run->focus != 0) InvalidateRect(run->focus, nullptr, 1);
        }
        SetFocusItem(*run, next);
        return 0;
      }
      if (run != nullptr && wParam == VK_ESCAPE) {
        SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(IDCANCEL),
                    MAKELPARAM(DialogItem(hwnd, IDCANCEL), BN_CLICKED));
        return 0;
      }
      return 0;
    case WM_CLOSE: SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0); return 0;
    case WM_PAINT:
      if (run != nullptr) {
        PaintDialog(hwnd, *run);
        return 0;
      }
      break;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterClasses() {
  if (!IsClassRegistered(kDialogClass)) {
    WNDCLASS wc;
    wc.lpfnWndProc = &DialogWindowProc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kDialogClass;
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
  }
  for (const char* name : {kButtonClass, kStaticClass}) {
    if (IsClassRegistered(name)) continue;
    WNDCLASS wc;
    wc.lpfnWndProc = &ItemWindowProc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
  }
}

std::optional<DialogTemplate> FindTemplate(HINSTANCE instance, LPCSTR name) {
  DialogState& state = State();
  auto it = state.registered.find({instance, Upper(name)});
  if (it != state.registered.end()) return it->second;
  const ResourceEntry* e = FindResourceEntry(instance, RT_DIALOG, name);
  if (e == nullptr) return std::nullopt;
  Result<DialogTemplate> dialog =
      ParseDialogTemplate(std::string_view(reinterpret_cast<const char*>(e->data), e->size));
  if (!dialog) return std::nullopt;
  return std::move(*dialog);
}

// Someone who can press Enter, when the tests are not the ones answering.
void Answer(HWND dialog, const DialogRun& run) {
  const MessageBoxMode mode = GetMessageBoxMode();
  // On a screen the user answers in the dialog's own window.
  if (mode == MessageBoxMode::Captured || CurrentScreen() != nullptr) return;
  std::fprintf(stderr, "[%s]", run.captionText.c_str());
  for (const auto& [hwnd, item] : State().items)
    if (GetParent(hwnd) == dialog && (item.style & 0xF) != SS_ICON)
      std::fprintf(stderr, " %s", WindowText(hwnd).c_str());
  std::fprintf(stderr, "\n");
  if (mode == MessageBoxMode::Interactive && isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "  press Enter ");
    std::fflush(stderr);
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    }
  }
  std::fflush(stderr);
  PostMessage(dialog, WM_KEYDOWN, VK_RETURN, 0);
}

}  // namespace

Result<DialogTemplate> ParseDialogTemplate(std::string_view text) {
  DialogTemplate dialog;
  bool sawDialog = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const Result<Tokens> tokens = Tokenise(line);
    if (!tokens) return Failure{tokens.Error()};
    const Tokens& t = *tokens;
    if (t.words.empty() || (!t.quoted[0] && t.words[0][0] == '#')) continue;
    const std::string keyword = Upper(t.words[0]);
    if (keyword == "DIALOG") {
      const Result<Rect16> r = Geometry(t, 1);
      if (!r) return Failure{r.Error()};
      dialog.x = r->x, dialog.y = r->y, dialog.cx = r->cx, dialog.cy = r->cy;
      sawDialog = true;
    } else if (keyword == "STYLE") {
      for (std::size_t i = 1; i < t.words.size(); ++i) {
        if (t.words[i] == "|") continue;
        if (!StyleBit(t.words[i], &dialog.style)) {
          return Failure{"unknown style " + t.words[i]};
        }
      }
    } else if (keyword == "CAPTION" && t.words.size() == 2 && t.quoted[1]) {
      dialog.caption = t.words[1];
    } else if (keyword == "FONT" && t.words.size() == 3 && Number(t.words[1], &dialog.pointSize) && t.quoted[2]) {
      dialog.fontName = t.words[2];
    } else if (keyword == "ICON" || keyword == "LTEXT" || keyword == "CTEXT" || keyword == "RTEXT" ||
               keyword == "PUSHBUTTON" || keyword == "DEFPUSHBUTTON") {
      DialogItemTemplate item;
      if (t.words.size() < 7 || !t.quoted[1] || !Number(t.words[2], &item.id))
        return Failure{keyword + " needs a text, an identifier and a place"};
      const Result<Rect16> r = Geometry(t, 3);
      if (!r) return Failure{r.Error()};
      item.text = t.words[1];
      item.x = r->x, item.y = r->y, item.cx = r->cx, item.cy = r->cy;
      const bool button = keyword == "PUSHBUTTON" || keyword == "DEFPUSHBUTTON";
      item.className = button ? kButtonClass : kStaticClass;
      if (keyword == "ICON") item.style = SS_ICON;
      if (keyword == "CTEXT") item.style = SS_CENTER;
      if (keyword == "RTEXT") item.style = SS_RIGHT;
      if (keyword == "DEFPUSHBUTTON") item.style = BS_DEFPUSHBUTTON;
      for (std::size_t i = 7; i < t.words.size(); ++i) {
        if (t.words[i] == "|") continue;
        if (!StyleBit(t.words[i], &item.style)) {
          return Failure{"unknown style " + t.words[i]};
        }
      }
      dialog.items.push_back(std::move(item));
    } else {
      return Failure{"not a dialog template line: " + std::string(line)};
    }
  }
  if (!sawDialog) {
    return Failure{"the template has no DIALOG line"};
  }
  return dialog;
}

void RegisterDialogTemplate(HINSTANCE module, const std::string& name, DialogTemplate dialog) {
  State().registered[{module, Upper(name)}] = std::move(dialog);
}

void SetDialogObserver(std::function<void(HWND)> observer) { State().observer = std::move(observer); }

HWND ActiveDialog() {
  const DialogState& state = State();
  return state.stack.empty() ? 0 : state.stack.back();
}

HWND DialogItem(HWND dialog, std::int16_t id) {
  for (const auto& [hwnd, item] : State().items)
    if (item.id == id && GetParent(hwnd) == dialog) return hwnd;
  return 0;
}

}  // namespace platform

namespace platform {
namespace {

// Makes the dialog's window and items, initialises it and paints it; the
// caller runs the modal loop and then calls EndModal.
HWND MakeDialog(const DialogTemplate& dialog, HINSTANCE instance, HWND owner, DialogProc proc, LPARAM param,
                DialogRun& run) {
  RegisterClasses();
  DialogState& state = State();
  run.proc = proc;
  run.instance = instance;
  run.captionText = dialog.caption;
  run.frame = (dialog.style & DS_MODALFRAME) ? 4 : ((dialog.style & WS_BORDER) ? 1 : 0);
  run.caption = (dialog.style & WS_CAPTION) == WS_CAPTION ? static_cast<std::int16_t>(SystemFontHeight() + 4) : 0;
  for (const DialogItemTemplate& item : dialog.items)
    if (item.className == kButtonClass && (item.style & 0xF) == BS_DEFPUSHBUTTON) run.defaultId = item.id;

  const auto f = run.frame;
  const auto width = static_cast<std::int16_t>(ToPixelsX(dialog.cx) + 2 * f);
  const auto height = static_cast<std::int16_t>(ToPixelsY(dialog.cy) + 2 * f + run.caption);
  POINT origin{ToPixelsX(dialog.x), ToPixelsY(dialog.y)};
  if (owner != 0) MapWindowPoints(owner, 0, &origin, 1);
  const DWORD style = (dialog.style & ~WS_CHILD) | WS_POPUP | WS_VISIBLE;
  const HWND hwnd = CreateWindow(kDialogClass, dialog.caption.c_str(), style, origin.x, origin.y, width, height, owner,
                                 0, instance, nullptr);
  if (hwnd == 0) return 0;
  run.hwnd = hwnd;
  state.runs[hwnd] = &run;
  state.stack.push_back(hwnd);

  HWND focus = 0;
  for (const DialogItemTemplate& item : dialog.items) {
    const DWORD itemStyle = WS_CHILD | WS_VISIBLE | item.style;
    const HWND child = CreateWindow(item.className.c_str(), item.text.c_str(), itemStyle,
                                    static_cast<std::int16_t>(f + ToPixelsX(item.x)),
                                    static_cast<std::int16_t>(f + run.caption + ToPixelsY(item.y)), ToPixelsX(item.cx),
                                    ToPixelsY(item.cy), hwnd, static_cast<HMENU>(item.id), instance, nullptr);
    if (child == 0) continue;
    state.items[child] = ItemInfo{instance, item.style, item.className == kButtonClass, item.id};
    if (item.style & WS_TABSTOP) run.tabStops.push_back(child);
    if (focus == 0 && (item.style & WS_TABSTOP)) focus = child;
  }

  // A dialog procedure that answers 1 leaves the focus to the dialog
  // manager: the first item with a tab stop.
  if (SendMessage(hwnd, WM_INITDIALOG, focus, param) != 0) run.focus = focus;
  UpdateWindow(hwnd);
  for (const auto& [child, item] : state.items)
    if (GetParent(child) == hwnd) UpdateWindow(child);
  return hwnd;
}

std::int16_t EndModal(DialogRun& run) {
  DialogState& state = State();
  const HWND hwnd = run.hwnd;
  const std::int16_t result = run.ended ? run.result : -1;
  state.runs.erase(hwnd);
  state.stack.erase(std::remove(state.stack.begin(), state.stack.end(), hwnd), state.stack.end());
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  return result;
}

// The procedure of a message box shown as a dialog: OK ends it with IDOK;
// Cancel (or Escape, or closing it) with IDCANCEL, or with IDOK when the
// box has no Cancel button.
BOOL MessageBoxDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return 1;
  if (msg != WM_COMMAND) return 0;
  if (wParam == static_cast<WPARAM>(IDOK)) return EndDialog(dialog, IDOK);
  if (wParam == static_cast<WPARAM>(IDCANCEL))
    return EndDialog(dialog, DialogItem(dialog, IDCANCEL) != 0 ? IDCANCEL : IDOK);
  return 0;
}

// The text in lines of at most `width` characters, broken at blanks where
// it can be.
std::vector<std::string> WrapText(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view rest(text.data() + at, end - at);
    while (rest.size() > width) {
      std::size_t cut = rest.rfind(' ', width);
      if (cut == std::string_view::npos || cut == 0) cut = width;
      lines.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    lines.emplace_back(rest);
    at = end + 1;
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace

DialogTemplate MessageBoxTemplate(const std::string& text, const std::string& caption, UINT type) {
  // In dialog units: a character is 4 across and 8 down.
  constexpr std::int16_t kMargin = 8, kIcon = 16, kButtonWidth = 40, kButtonHeight = 14, kLine = 8;
  const std::vector<std::string> lines = WrapText(text, 56);
  std::size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  const char* icon = nullptr;
  switch (type & 0x00F0) {
    case MB_ICONSTOP: icon = "#stop"; break;
    case MB_ICONQUESTION: icon = "#question"; break;
    case MB_ICONEXCLAMATION: icon = "#exclamation"; break;
    case MB_ICONINFORMATION: icon = "#information"; break;
    default: break;
  }
  const bool cancel = (type & 0x000F) == MB_OKCANCEL;
  const int buttons = cancel ? 2 : 1;
  const int textX = kMargin + (icon ? kIcon + kMargin : 0);
  const int textWidth = static_cast<int>(longest) * 4;
  const int textHeight = static_cast<int>(lines.size()) * kLine;
  const int body = std::max(icon ? static_cast<int>(kIcon) : 0, textHeight);
  const int buttonsWidth = buttons * kButtonWidth + (buttons - 1) * kMargin;
  const int width = std::max({textX + textWidth + kMargin, buttonsWidth + 2 * kMargin, 100});

  DialogTemplate d;
  d.x = 60;
  d.y = 40;
  d.cx = static_cast<std::int16_t>(width);
  d.cy = static_cast<std::int16_t>(kMargin + body + kMargin + kButtonHeight + kMargin);
  d.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  d.caption = caption;
  if (icon) d.items.push_back({kStaticClass, icon, -1, kMargin, kMargin, kIcon, kIcon, SS_ICON});
  const int textTop = kMargin + (body - textHeight) / 2;
  for (std::size_t i = 0; i < lines.size(); ++i)
    d.items.push_back({kStaticClass, lines[i], -1, static_cast<std::int16_t>(textX),
                       static_cast<std::int16_t>(textTop + static_cast<int>(i) * kLine),
                       static_cast<std::int16_t>(std::max(textWidth, 4)), kLine, SS_LEFT});
  int x = (width - buttonsWidth) / 2;
  const auto y = static_cast<std::int16_t>(kMargin + body + kMargin);
  d.items.push_back({kButtonClass, "OK", IDOK, static_cast<std::int16_t>(x), y, kButtonWidth, kButtonHeight,
                     BS_DEFPUSHBUTTON | WS_TABSTOP});
  if (cancel) {
    x += kButtonWidth + kMargin;
    d.items.push_back({kButtonClass, "Cancel", IDCANCEL, static_cast<std::int16_t>(x), y, kButtonWidth, kButtonHeight,
                       BS_PUSHBUTTON | WS_TABSTOP});
  }
  return d;
}

std::int16_t RunMessageBoxWindow(const ShownMessageBox& box, Screen& screen) {
  auto run = std::make_unique<DialogRun>();
  const HWND hwnd =
      MakeDialog(MessageBoxTemplate(box.text, box.caption, box.type), 0, box.owner, &MessageBoxDialogProc, 0, *run);
  if (hwnd == 0) return IDOK;
  if (!run->ended && State().observer) State().observer(hwnd);
  // A box the user could not answer (a signal, the screen lost) counts as
  // answered OK, as on a terminal.
  if (!run->ended && !screen.WaitModal(hwnd, [&] { return run->ended || !IsWindow(hwnd); })) {
    if (!run->ended) {
      run->ended = true;
      run->result = IDOK;
    }
  }
  const std::int16_t result = EndModal(*run);
  return result < 0 ? IDOK : result;
}

}  // namespace platform

std::int16_t DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DialogProc proc, LPARAM param) {
  using namespace platform;
  if (templateName == nullptr || proc == nullptr) return -1;
  const std::optional<DialogTemplate> dialog = FindTemplate(instance, templateName);
  if (!dialog) return -1;
  auto run = std::make_unique<DialogRun>();
  const HWND hwnd = MakeDialog(*dialog, instance, owner, proc, param, *run);
  if (hwnd == 0) return -1;
  if (!run->ended) {
    if (State().observer) State().observer(hwnd);
    Answer(hwnd, *run);
    // The modal loop: it ends with EndDialog, or when the window goes, or
    // (virtual clock) when nothing is left that could end it.
    EventLoop::Current().RunUntil([&] { return run->ended || !IsWindow(hwnd); });
  }
  return EndModal(*run);
}

BOOL EndDialog(HWND dialog, std::int16_t result) {
  auto& runs = platform::State().runs;
  auto it = runs.find(dialog);
  if (it == runs.end()) return 0;
  it->second->ended = true;
  it->second->result = result;
  return 1;
}
