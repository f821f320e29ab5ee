// The control model, the property list, the event list and their records,
// laid out byte for byte in the library's data segment image. The host reads
// them from these bytes when VBINITCC registers the model.
#pragma once

#include <array>
#include <cstdint>

#include "control/DataSegment.h"
#include "platform/base/WinTypes.h"

// Indexes in the property list. 0-17 are the host's own properties; the
// control acts only on the background colour among them.
namespace prop {
constexpr WPARAM kBackColor = 2;
constexpr WPARAM kFormatDate = 18;
constexpr WPARAM kFormatTime = 19;
constexpr WPARAM kCommPort = 20;
constexpr WPARAM kBorderStyle = 21;
constexpr WPARAM kStart = 22;
constexpr WPARAM kId = 23;
constexpr WPARAM kTimeOut = 24;
constexpr WPARAM kShowStatus = 25;
constexpr WPARAM kShowErrors = 26;
constexpr WPARAM kLoadProgram = 27;
constexpr WPARAM kAbout = 28;
constexpr WPARAM kProgFileName = 29;
constexpr int kCount = 30;
constexpr int kFirstOwn = 18;
}  // namespace prop

// Indexes in the event list. 0 and 1 are the host's.
namespace event {
constexpr WORD kComInput = 2;
constexpr WORD kComError = 3;
constexpr WORD kComEnd = 4;
constexpr int kCount = 5;
constexpr int kFirstOwn = 2;
}  // namespace event

// Offsets in the control's data block (ControlData).
constexpr std::uint16_t kControlDataSize = 35;
constexpr std::uint16_t kControlDataStart = 27;  // vStart, 16-bit

// Where the tables lie in the data segment image.
struct ModelLayout {
  std::uint16_t model = 0;
  std::uint16_t propertyList = 0;
  std::uint16_t eventList = 0;
  std::uint16_t controlName = 0;  // the text "Orvik"
  std::array<std::uint16_t, prop::kCount - prop::kFirstOwn> propertyRecords{};
  std::array<std::uint16_t, event::kCount - event::kFirstOwn> eventRecords{};
};

// The image, laid out on first use; it lives for the life of the library.
DataSegment& LibraryDataSegment();
const ModelLayout& LibraryModelLayout();

// The one text "Orvik": the window class, and the model's three names.
extern const char kOrvikName[];
