// Windows, messages, update regions, system colours and timers: the part of
// the system's user interface (USER) that the control and the host call, with
// the 16-bit widths and the result meanings of the original. The painting
// calls (BeginPaint, GetDC) are in gdi/Gdi.h; message boxes, dialog boxes and
// help in dialogs/.
#pragma once

#include "platform/base/WinTypes.h"

// ---- Messages -------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_COMMNOTIFY = 0x0044;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_F1 = 0x70;
// wParam of the mouse messages: the left button is down.
constexpr WPARAM MK_LBUTTON = 0x0001;

constexpr UINT CTLCOLOR_BTN = 3;
constexpr LRESULT DLGC_STATIC = 0x0100;

// ---- Window classes -------------------------------------------------------
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;

struct WNDCLASS {
  UINT style = 0;
  WindowProc lpfnWndProc = nullptr;
  std::int16_t cbClsExtra = 0;
  std::int16_t cbWndExtra = 0;
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  // A brush, or a system colour index + 1 (COLOR_WINDOW + 1 is 6).
  HBRUSH hbrBackground = 0;
  LPCSTR lpszMenuName = nullptr;
  LPCSTR lpszClassName = nullptr;
};

// 0 when the class cannot be registered (a class of that name exists already).
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
// Whether a class of that name is registered (for tests and the host).
BOOL IsClassRegistered(LPCSTR className);

// ---- Windows --------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_MODALFRAME = 0x00000080;

// What WM_NCCREATE and WM_CREATE receive, through a far reference in lParam.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = 0;
  HMENU hMenu = 0;
  HWND hwndParent = 0;
  std::int16_t cy = 0;
  std::int16_t cx = 0;
  std::int16_t y = 0;
  std::int16_t x = 0;
  LONG style = 0;
  LPCSTR lpszName = nullptr;
  LPCSTR lpszClass = nullptr;
};

// Sends WM_NCCREATE (creation fails, and WM_NCDESTROY follows, when it returns
// 0), then WM_CREATE (-1 fails: the window is destroyed). For a child window
// menu is its identifier (GetWindowWord with GWW_ID). Position and size are
// relative to the parent's client area; a window without parent is top-level.
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, std::int16_t x, std::int16_t y, std::int16_t width,
                  std::int16_t height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Destroys the children first; sends WM_DESTROY, then WM_NCDESTROY. Safe to
// call from inside one of the window's own handlers: the handle stops being
// valid, the record is freed once no handler of it is running.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
BOOL MoveWindow(HWND hwnd, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, BOOL repaint);
// The visible child of parent whose rectangle holds the point (parent's
// client coordinates; the newest child on top), parent itself when none
// does, 0 when the point lies outside parent's client area.
HWND ChildWindowFromPoint(HWND parent, POINT point);

constexpr std::int16_t GWL_WNDPROC = -4;
constexpr std::int16_t GWW_ID = -12;
constexpr std::int16_t GWL_STYLE = -16;

// Window extra bytes at a non-negative index; 0 and no change for a bad one.
LONG GetWindowLong(HWND hwnd, std::int16_t index);
LONG SetWindowLong(HWND hwnd, std::int16_t index, LONG value);
WORD GetWindowWord(HWND hwnd, std::int16_t index);
WORD SetWindowWord(HWND hwnd, std::int16_t index, WORD value);

// The window procedure as the class gave it, or as a subclass replaced it.
// Returns the previous procedure. (Stands in for SetWindowLong(GWL_WNDPROC),
// whose 32 bits cannot carry a procedure here.)
WindowProc SubclassWindow(HWND hwnd, WindowProc proc);
WindowProc GetWindowProc(HWND hwnd);
LRESULT CallWindowProc(WindowProc proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

BOOL SetWindowText(HWND hwnd, LPCSTR text);
std::int16_t GetWindowText(HWND hwnd, LPSTR buffer, std::int16_t size);

constexpr std::int16_t SW_HIDE = 0;
constexpr std::int16_t SW_SHOWNORMAL = 1;
constexpr std::int16_t SW_SHOW = 5;
// Sends WM_SHOWWINDOW (wParam 1 to show, 0 to hide); the previous visibility.
BOOL ShowWindow(HWND hwnd, std::int16_t command);
BOOL IsWindowVisible(HWND hwnd);

// ---- Messages and the queue -----------------------------------------------
// Calls the window procedure at once, also from inside another handler.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message; 0 when the window is not valid.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues WM_QUIT: the loop's Run returns.
void PostQuitMessage(std::int16_t exitCode);
// Default handling: WM_SETTEXT stores the window text, WM_GETTEXT reads it,
// WM_ERASEBKGND returns 0 (BeginPaint then fills with the class brush),
// WM_PAINT validates, WM_CLOSE destroys; anything else 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Painting -------------------------------------------------------------
// rect nullptr: the whole client area. The window gets WM_PAINT when the queue
// is empty, or at once through UpdateWindow.
void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
void ValidateRect(HWND hwnd, const RECT* rect);
// Whether the window needs painting; the update rectangle and whether it must
// be erased first.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL* erase);
void UpdateWindow(HWND hwnd);
void GetClientRect(HWND hwnd, RECT* rect);
// The window's rectangle in its parent's client coordinates (screen for a
// top-level window).
void GetWindowRect(HWND hwnd, RECT* rect);
// Converts points from one window's client coordinates to another's (0 is the
// screen).
void MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);

// ---- System colours -------------------------------------------------------
constexpr std::int16_t COLOR_SCROLLBAR = 0;
constexpr std::int16_t COLOR_BACKGROUND = 1;
constexpr std::int16_t COLOR_ACTIVECAPTION = 2;
constexpr std::int16_t COLOR_INACTIVECAPTION = 3;
constexpr std::int16_t COLOR_MENU = 4;
constexpr std::int16_t COLOR_WINDOW = 5;
constexpr std::int16_t COLOR_WINDOWFRAME = 6;
constexpr std::int16_t COLOR_MENUTEXT = 7;
constexpr std::int16_t COLOR_WINDOWTEXT = 8;
constexpr std::int16_t COLOR_CAPTIONTEXT = 9;
constexpr std::int16_t COLOR_BTNFACE = 15;
constexpr std::int16_t COLOR_BTNSHADOW = 16;
constexpr std::int16_t COLOR_BTNTEXT = 18;
constexpr std::int16_t COLOR_BTNHIGHLIGHT = 20;
DWORD GetSysColor(std::int16_t index);
// Changes entries of the system colour table (the original's SetSysColors).
void SetSysColors(std::int16_t count, const std::int16_t* indexes, const COLORREF* values);

// ---- Timers ---------------------------------------------------------------
// Sets or re-arms timer id of the window with a period in milliseconds: the
// window gets WM_TIMER with the id in wParam when the queue is empty and the
// period has passed. 0 when the system refuses (no timers left).
UINT SetTimer(HWND hwnd, UINT id, UINT periodMs, void* timerProc);
BOOL KillTimer(HWND hwnd, UINT id);

// ---- Class data -----------------------------------------------------------
constexpr std::int16_t GCW_HBRBACKGROUND = -10;
constexpr std::int16_t GCW_STYLE = -26;
WORD GetClassWord(HWND hwnd, std::int16_t index);
