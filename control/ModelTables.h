// The control model, the property list, the event list and their records,
// laid out byte for byte in the library's data segment image. The host reads
// them from these bytes when VBINITCC registers the model.
#pragma once

#include <array>
#include <cstdint>

#include "control/DataSegment.h"
#include "control/OrvikControl.h"
#include "platform/base/WinTypes.h"

// The sizes of the property and event lists (the indexes are in
// OrvikControl.h): the host's own entries come first.
constexpr int kPropertyCount = ORVIK_PROP_PROGFILENAME + 1;
constexpr int kFirstOwnProperty = ORVIK_PROP_FORMATDATE;
constexpr int kEventCount = ORVIK_EVENT_COMEND + 1;
constexpr int kFirstOwnEvent = ORVIK_EVENT_COMINPUT;

// Offsets in the control's data block (ControlData).
constexpr std::uint16_t kControlDataSize = 35;
constexpr std::uint16_t kControlDataStart = 27;  // vStart, 16-bit

// Where the tables lie in the data segment image.
struct ModelLayout {
  std::uint16_t model = 0;
  std::uint16_t propertyList = 0;
  std::uint16_t eventList = 0;
  std::uint16_t controlName = 0;  // the text "Orvik"
  std::array<std::uint16_t, kPropertyCount - kFirstOwnProperty> propertyRecords{};
  std::array<std::uint16_t, kEventCount - kFirstOwnEvent> eventRecords{};
};

// The image, laid out on first use; it lives for the life of the library.
DataSegment& LibraryDataSegment();
const ModelLayout& LibraryModelLayout();

// The one text "Orvik": the window class, and the model's three names.
extern const char kOrvikName[];
