// The process's device contexts and drawing objects, by handle. Objects and
// device contexts share one handle space, so neither is taken for the other;
// stock objects have fixed handles below those of created ones.
#pragma once

#include <unordered_map>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/Painting.h"

namespace platform {

class GdiTable {
 public:
  static GdiTable& Instance();

  // The handle of stock object `index`; 0 for an index without one.
  static HGDIOBJ StockHandle(std::int16_t index);

  // 0 when every handle is taken.
  HGDIOBJ AddObject(const GdiObject& object);
  HDC AddDc(const DeviceContext& dc);
  GdiObject* Object(HGDIOBJ handle);
  DeviceContext* Dc(HDC handle);
  // False for stock objects and unknown handles.
  bool RemoveObject(HGDIOBJ handle);
  bool RemoveDc(HDC handle);
  // Whether a live device context has the object selected.
  bool IsSelected(HGDIOBJ handle) const;

  GdiCounts Counts() const;
  // Drops every created object and device context.
  void Clear();

 private:
  GdiTable();
  HANDLE NextHandle();

  std::unordered_map<HGDIOBJ, GdiObject> objects_;
  std::unordered_map<HDC, DeviceContext> dcs_;
  HANDLE next_ = 0;
};

}  // namespace platform
