// Device contexts, brushes, pens, fonts, regions, rectangles and text over a
// pixel surface per top-level window (a child window draws into its parent's
// surface, clipped to itself). The update regions that BeginPaint takes are
// the windows' (user/User.h).
#pragma once

#include "platform/base/WinTypes.h"

// ---- Painting a window -------------------------------------------------
struct PAINTSTRUCT {
  HDC hdc = 0;
  BOOL fErase = 0;
  RECT rcPaint;
};
// Device contexts over the window's pixel surface.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
std::int16_t ReleaseDC(HWND hwnd, HDC hdc);

// Stock objects.
constexpr std::int16_t WHITE_BRUSH = 0;
constexpr std::int16_t LTGRAY_BRUSH = 1;
constexpr std::int16_t GRAY_BRUSH = 2;
constexpr std::int16_t DKGRAY_BRUSH = 3;
constexpr std::int16_t BLACK_BRUSH = 4;
constexpr std::int16_t NULL_BRUSH = 5;
constexpr std::int16_t HOLLOW_BRUSH = NULL_BRUSH;
constexpr std::int16_t WHITE_PEN = 6;
constexpr std::int16_t BLACK_PEN = 7;
constexpr std::int16_t NULL_PEN = 8;
constexpr std::int16_t SYSTEM_FONT = 13;

// Pen styles. Dashed and dotted pens draw solid lines here; widths above one
// pixel grow inward from the outline (as with an inside-frame pen).
constexpr std::int16_t PS_SOLID = 0;
constexpr std::int16_t PS_DASH = 1;
constexpr std::int16_t PS_DOT = 2;
constexpr std::int16_t PS_DASHDOT = 3;
constexpr std::int16_t PS_DASHDOTDOT = 4;
constexpr std::int16_t PS_NULL = 5;
constexpr std::int16_t PS_INSIDEFRAME = 6;

// A failed colour call; also what a pixel outside any window reads as.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr std::int16_t TRANSPARENT = 1;
constexpr std::int16_t OPAQUE = 2;

// Region results.
constexpr std::int16_t ERROR_REGION = 0;
constexpr std::int16_t NULLREGION = 1;
constexpr std::int16_t SIMPLEREGION = 2;

struct TEXTMETRIC {
  std::int16_t tmHeight = 0;
  std::int16_t tmAscent = 0;
  std::int16_t tmDescent = 0;
  std::int16_t tmInternalLeading = 0;
  std::int16_t tmExternalLeading = 0;
  std::int16_t tmAveCharWidth = 0;
  std::int16_t tmMaxCharWidth = 0;
};

HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(std::int16_t style, std::int16_t width, COLORREF color);
HGDIOBJ GetStockObject(std::int16_t object);
// Stock objects are not deleted; 0 for a bad handle or an object still selected.
BOOL DeleteObject(HGDIOBJ object);
// The previously selected object of the same kind; for a region the region
// result (SelectClipRgn).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);

// Outline with the current pen, interior with the current brush; the right and
// bottom edges are exclusive, as on the original system.
BOOL Rectangle(HDC hdc, std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom);
// Fills left..right-1, top..bottom-1 with the brush (or a system colour index
// + 1); the current pen is not used.
std::int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL TextOut(HDC hdc, std::int16_t x, std::int16_t y, LPCSTR text, std::int16_t count);
std::int16_t SetBkMode(HDC hdc, std::int16_t mode);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics);

HRGN CreateRectRgn(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom);
// Limits drawing to the region (device coordinates); region 0 lifts
// the limit. The region is copied.
std::int16_t SelectClipRgn(HDC hdc, HRGN region);
// Logical to device coordinates. Both count from the DC window's client
// origin here (the text mapping mode), so the points stay as they are.
BOOL LPtoDP(HDC hdc, POINT* points, std::int16_t count);
