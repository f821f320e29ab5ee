// Drawing objects and drawing calls over the window surfaces.
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "platform/gdi/GdiTable.h"
#include "platform/gdi/SystemFont.h"
#include "platform/user/User.h"
#include "platform/gdi/WindowSurfaces.h"

namespace {

using platform::DeviceContext;
using platform::GdiKind;
using platform::GdiObject;
using platform::GdiTable;
using platform::PixelRect;
using platform::WindowSurfaces;

// The top byte of a colour chooses palette entries on the original; here
// every colour is plain RGB.
COLORREF Rgb(COLORREF c) { return c & 0x00FFFFFF; }

DeviceContext* Dc(HDC hdc) { return GdiTable::Instance().Dc(hdc); }

const GdiObject* ObjectOfKind(HGDIOBJ handle, GdiKind kind) {
  const GdiObject* o = GdiTable::Instance().Object(handle);
  return (o != nullptr && o->kind == kind) ? o : nullptr;
}

// A brush argument below every handle is a system colour index + 1.
constexpr HBRUSH kLastColorBrush = 0x003F;

// The colour a brush argument paints with; nullopt for a hollow brush or a
// value that is neither a brush nor a system colour.
std::optional<COLORREF> BrushColor(HBRUSH brush) {
  if (brush >= 1 && brush <= kLastColorBrush) {
    DWORD c = GetSysColor(static_cast<std::int16_t>(brush - 1));
    return Rgb(c);
  }
  const GdiObject* o = ObjectOfKind(brush, GdiKind::Brush);
  if (o == nullptr || o->hollow) return std::nullopt;
  return o->color;
}

bool IsBrushArgument(HBRUSH brush) {
  return (brush >= 1 && brush <= kLastColorBrush) || ObjectOfKind(brush, GdiKind::Brush) != nullptr;
}

PixelRect Normalized(int left, int top, int right, int bottom) {
  return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

}  // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject o;
  o.kind = GdiKind::Brush;
  o.color = Rgb(color);
  return GdiTable::Instance().AddObject(o);
}

HPEN CreatePen(std::int16_t style, std::int16_t width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return 0;
  GdiObject o;
  o.kind = GdiKind::Pen;
  o.color = Rgb(color);
  o.hollow = style == PS_NULL;
  // Width 0 (and below) is the thinnest line, one pixel.
  o.penWidth = std::max<std::int16_t>(width, 1);
  return GdiTable::Instance().AddObject(o);
}

HGDIOBJ GetStockObject(std::int16_t object) { return GdiTable::StockHandle(object); }

BOOL DeleteObject(HGDIOBJ object) {
  GdiTable& table = GdiTable::Instance();
  const GdiObject* o = table.Object(object);
  if (o == nullptr) return 0;
  if (o->stock) return 1;
  // Deleting an object a device context still draws with would leave that
  // context pointing at nothing: refused, the object stays.
  if (table.IsSelected(object)) return 0;
  return table.RemoveObject(object) ? 1 : 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  DeviceContext* dc = Dc(hdc);
  const GdiObject* o = GdiTable::Instance().Object(object);
  if (dc == nullptr || o == nullptr) return 0;
  HGDIOBJ previous = 0;
  switch (o->kind) {
    case GdiKind::Brush:
      previous = dc->brush;
      dc->brush = object;
      break;
    case GdiKind::Pen:
      previous = dc->pen;
      dc->pen = object;
      break;
    case GdiKind::Font:
      previous = dc->font;
      dc->font = object;
      break;
    case GdiKind::Region: return static_cast<HGDIOBJ>(SelectClipRgn(hdc, object));
  }
  return previous;
}

BOOL Rectangle(HDC hdc, std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  DeviceContext* dc = Dc(hdc);
  if (dc == nullptr) return 0;
  auto target = WindowSurfaces::Instance().TargetFor(*dc);
  if (!target) return 1;
  PixelRect r = Normalized(left, top, right, bottom);
  const GdiObject* pen = ObjectOfKind(dc->pen, GdiKind::Pen);
  std::optional<COLORREF> fill = BrushColor(dc->brush);
  if (pen == nullptr || pen->hollow) {
    // Without an outline the interior stops one pixel short of the right
    // and bottom edges, as on the original.
    if (fill) target->Fill({r.left, r.top, r.right - 1, r.bottom - 1}, *fill);
    return 1;
  }
  int w = pen->penWidth;
  if (fill) target->Fill({r.left + w, r.top + w, r.right - w, r.bottom - w}, *fill);
  target->Fill({r.left, r.top, r.right, std::min(r.top + w, r.bottom)}, pen->color);
  target->Fill({r.left, std::max(r.bottom - w, r.top), r.right, r.bottom}, pen->color);
  target->Fill({r.left, r.top, std::min(r.left + w, r.right), r.bottom}, pen->color);
  target->Fill({std::max(r.right - w, r.left), r.top, r.right, r.bottom}, pen->color);
  return 1;
}

std::int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = Dc(hdc);
  if (dc == nullptr || rect == nullptr || !IsBrushArgument(brush)) return 0;
  std::optional<COLORREF> color = BrushColor(brush);
  auto target = WindowSurfaces::Instance().TargetFor(*dc);
  if (color && target) target->Fill({rect->left, rect->top, rect->right, rect->bottom}, *color);
  return 1;
}

BOOL TextOut(HDC hdc, std::int16_t x, std::int16_t y, LPCSTR text, std::int16_t count) {
  DeviceContext* dc = Dc(hdc);
  if (dc == nullptr || count < 0 || (count > 0 && text == nullptr)) return 0;
  std::string characters(text == nullptr ? "" : text, static_cast<std::size_t>(count));
  if (dc->hwnd != 0 && IsWindow(dc->hwnd))
    WindowSurfaces::Instance().AddTextRun(dc->hwnd, {characters, x, y, dc->textColor});

  auto target = WindowSurfaces::Instance().TargetFor(*dc);
  if (!target) return 1;
  // Every font is the system font: cells of the reported height and
  // average width, the glyph in the top left of its cell. A glyph row is
  // drawn as the runs of set bits in its byte, each run one clipped span of
  // a surface row, and rows and cells outside the clip are passed over.
  const int height = platform::SystemFontHeight();
  const int advance = platform::SystemFontAverageWidth();
  const int glyphRows = std::min(height, platform::systemfont::kGlyphHeight);
  const int glyphColumns = std::min(advance, platform::systemfont::kGlyphWidth);
  const auto columnMask = static_cast<std::uint8_t>(0xFF << (8 - glyphColumns));
  const PixelRect& clip = target->clip;
  const int top = y + target->dy;
  const int firstRow = std::max(0, clip.top - top);
  const int endRow = std::min(glyphRows, clip.bottom - top);
  int cellX = x;
  for (unsigned char c : characters) {
    if (dc->backMode == OPAQUE) target->Fill({cellX, y, cellX + advance, y + height}, dc->backColor);
    const int left = cellX + target->dx;
    cellX += advance;
    if (left >= clip.right || left + glyphColumns <= clip.left) continue;
    const unsigned char* rows = platform::SystemFontGlyph(c);
    for (int row = firstRow; row < endRow; ++row) {
      auto bits = static_cast<std::uint8_t>(rows[row] & columnMask);
      while (bits != 0) {
        const int start = std::countl_zero(bits);
        const int run = std::countl_one(static_cast<std::uint8_t>(bits << start));
        const int spanLeft = std::max(left + start, clip.left);
        const int spanRight = std::min(left + start + run, clip.right);
        if (spanLeft < spanRight) target->surface->FillRow(top + row, spanLeft, spanRight, dc->textColor);
        bits = static_cast<std::uint8_t>(bits & (0xFFu >> (start + run)));
      }
    }
  }
  return 1;
}

std::int16_t SetBkMode(HDC hdc, std::int16_t mode) {
  DeviceContext* dc = Dc(hdc);
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  std::int16_t previous = dc->backMode;
  dc->backMode = mode;
  return previous;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  DeviceContext* dc = Dc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  COLORREF previous = dc->backColor;
  dc->backColor = Rgb(color);
  return previous;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  DeviceContext* dc = Dc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  COLORREF previous = dc->textColor;
  dc->textColor = Rgb(color);
  return previous;
}

COLORREF GetTextColor(HDC hdc) {
  DeviceContext* dc = Dc(hdc);
  return dc == nullptr ? CLR_INVALID : dc->textColor;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) {
  if (Dc(hdc) == nullptr || metrics == nullptr) return 0;
  *metrics = TEXTMETRIC{};
  metrics->tmHeight = platform::SystemFontHeight();
  metrics->tmAscent = platform::SystemFontAscent();
  metrics->tmDescent = static_cast<std::int16_t>(metrics->tmHeight - metrics->tmAscent);
  metrics->tmAveCharWidth = platform::SystemFontAverageWidth();
  metrics->tmMaxCharWidth = metrics->tmAveCharWidth;  // fixed pitch
  return 1;
}

HRGN CreateRectRgn(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  GdiObject o;
  o.kind = GdiKind::Region;
  o.rect = Normalized(left, top, right, bottom);
  if (o.rect.Empty()) o.rect = {};
  return GdiTable::Instance().AddObject(o);
}

std::int16_t SelectClipRgn(HDC hdc, HRGN region) {
  DeviceContext* dc = Dc(hdc);
  if (dc == nullptr) return ERROR_REGION;
  if (region == 0) {
    dc->clip.reset();
    return SIMPLEREGION;
  }
  const GdiObject* o = ObjectOfKind(region, GdiKind::Region);
  if (o == nullptr) return ERROR_REGION;
  dc->clip = o->rect;
  return o->rect.Empty() ? NULLREGION : SIMPLEREGION;
}

BOOL LPtoDP(HDC hdc, POINT* points, std::int16_t count) {
  if (Dc(hdc) == nullptr || count < 0 || (count > 0 && points == nullptr)) return 0;
  return 1;
}
