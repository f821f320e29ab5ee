// The host's view of a registered control model, read from the bytes the
// library laid out in its data segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/VbApi.h"
#include "platform/base/Result.h"

namespace vbhost {

struct PropertyInfo {
  int index = 0;   // in the property list
  WORD entry = 0;  // the list entry: a host code, or the record's offset
  bool hostProperty = false;
  std::string name;
  // The rest comes from the library's record (all 0 for a host property).
  DWORD flags = 0;
  BYTE type = 0;    // the low byte of the flags
  BYTE offset = 0;  // in the per-control data
  BYTE info = 0;
  std::int32_t defaultValue = 0;
  std::vector<std::string> enumTexts;  // one per value 0..enumMax
  BYTE enumMax = 0;

  bool Has(DWORD bit) const { return (flags & bit) != 0; }
};

struct EventInfo {
  int index = 0;  // in the event list
  WORD entry = 0;
  bool hostEvent = false;
  std::string name;
  WORD paramCount = 0;
  WORD paramWords = 0;
  std::vector<WORD> paramTypes;
  std::string profile;
  DWORD flags = 0;
};

struct ModelInfo {
  HINSTANCE module = 0;
  const BYTE* address = nullptr;  // where the library laid the model out
  WORD version = 0;
  DWORD flags = 0;
  FARPTR procReference = 0;
  ControlProc proc = nullptr;
  WORD classStyle = 0;
  DWORD defaultStyle = 0;
  WORD dataSize = 0;
  WORD bitmapId = 0;
  std::string defaultName;
  std::string className;
  std::string windowClass;
  std::vector<PropertyInfo> properties;
  std::vector<EventInfo> events;
  BYTE defaultProperty = 0;
  BYTE defaultEvent = 0;
  BYTE valueProperty = 0;
  WORD controlVersion = 0;

  // Names compare exactly, as the host's program text spells them.
  const PropertyInfo* FindProperty(std::string_view name) const;
  const EventInfo* FindEvent(std::string_view name) const;
};

// The name the host gives one of its own properties or events (by code).
std::string HostPropertyName(WORD code);
std::string HostEventName(WORD code);

// Reads a model: `model` points at its 35 bytes; every reference is resolved
// in the data segment [segment, segment + size). Fails, saying where, when a
// reference or a record leaves the segment, a text is not terminated inside
// it, a list has no terminator, a data type is unknown, or a value does not
// fit the per-control data.
Result<ModelInfo> ReadModel(const BYTE* segment, std::size_t size, const BYTE* model);

}  // namespace vbhost
