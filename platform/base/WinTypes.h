// The data types and handle widths of the 16-bit system the control was
// written for. Handles are 16-bit numbers (a window handle fits in the low
// word of a message's long parameter); long parameters and results are
// 32-bit; far references that a 64-bit pointer cannot fit in go through the
// platform's far-reference table (FarPointer.h).
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint16_t;
using BOOL = std::int16_t;
using LONG = std::int32_t;
using ATOM = std::uint16_t;

using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;

using LPSTR = char*;
using LPCSTR = const char*;

// A far reference as it travels in a 32-bit parameter or table slot.
using FARPTR = std::uint32_t;

using HANDLE = std::uint16_t;
using HWND = std::uint16_t;
using HINSTANCE = std::uint16_t;
using HMODULE = std::uint16_t;
using HTASK = std::uint16_t;
using HMENU = std::uint16_t;
using HICON = std::uint16_t;
using HCURSOR = std::uint16_t;
using HDC = std::uint16_t;
using HGDIOBJ = std::uint16_t;
using HBRUSH = std::uint16_t;
using HPEN = std::uint16_t;
using HFONT = std::uint16_t;
using HRGN = std::uint16_t;
using HBITMAP = std::uint16_t;

// Red in the low byte, then green, then blue; top byte 0.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

constexpr WORD LOWORD(DWORD v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LONG MAKELONG(WORD low, WORD high) {
  return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return MAKELONG(low, high); }

struct RECT {
  std::int16_t left = 0;
  std::int16_t top = 0;
  std::int16_t right = 0;
  std::int16_t bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;
};

struct POINT {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

// A window procedure. (The control exports a function named WNDPROC, so the
// type has the platform's own name.)
using WindowProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
// A dialog procedure: non-zero when it handled the message.
using DialogProc = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
