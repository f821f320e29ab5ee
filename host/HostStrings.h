// The host's texts (HSZ) and strings (HLSTR). A text belongs to a control's
// segment: its handle is the segment in the high word and a number within
// the segment in the low word, so the control's data can keep the low word
// alone, and the texts go when the control goes. A string is a run of bytes
// with a length, made for one event parameter and released by the host once
// the event has been delivered.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "host/VbApi.h"

namespace vbhost {

class HostStrings {
 public:
  // 0 when the segment has no free number left.
  HSZ CreateText(WORD segment, std::string text);
  // nullptr for an unknown handle.
  const std::string* Text(HSZ text) const;
  void FreeText(HSZ text);
  void FreeSegment(WORD segment);

  HLSTR CreateString(std::string bytes);
  const std::string* String(HLSTR string) const;
  void FreeString(HLSTR string);

  std::size_t LiveTexts() const { return texts_.size(); }
  std::size_t LiveStrings() const { return strings_.size(); }
  void Clear();

 private:
  std::map<HSZ, std::string> texts_;
  std::map<WORD, WORD> nextInSegment_;
  std::map<HLSTR, std::string> strings_;
  HLSTR nextString_ = 1;
};

}  // namespace vbhost
