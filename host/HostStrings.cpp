/*
 * Keeps texts and strings in maps under counted handles: creating inserts, looking up gives a
 * pointer into the map, and freeing erases, so a pointer from Text or String ends with its entry.
 */
#include "host/HostStrings.h"

namespace vbhost {

HSZ HostStrings::CreateText(WORD segment, std::string text) {
  WORD& next = nextInSegment_[segment];
  // Numbers are handed out in turn and skip 0 and those still in use.
  for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
    next = static_cast<WORD>(next + 1);
    if (next == 0) next = 1;
    // Segment 0x0012 and number 5 give 0x00120005, which FreeSegment later finds by its high word.
    const HSZ handle = static_cast<HSZ>(MAKELONG(next, segment));
    // try_emplace leaves text unmoved when the handle is taken, so the next try still has it.
    if (texts_.try_emplace(handle, std::move(text)).second) return handle;
  }
  return 0;
}

const std::string* HostStrings::Text(HSZ text) const {
  auto it = texts_.find(text);
  return it == texts_.end() ? nullptr : &it->second;
}

void HostStrings::FreeText(HSZ text) { texts_.erase(text); }

void HostStrings::FreeSegment(WORD segment) {
  for (auto it = texts_.begin(); it != texts_.end();) {
    if (HIWORD(it->first) == segment)
      it = texts_.erase(it);
    else
      ++it;
  }
  nextInSegment_.erase(segment);
}

HLSTR HostStrings::CreateString(std::string bytes) {
  for (;;) {
    const HLSTR handle = nextString_++;
    if (handle == 0) continue;
    if (strings_.try_emplace(handle, std::move(bytes)).second) return handle;
  }
}

const std::string* HostStrings::String(HLSTR string) const {
  auto it = strings_.find(string);
  return it == strings_.end() ? nullptr : &it->second;
}

void HostStrings::FreeString(HLSTR string) { strings_.erase(string); }

// nextString_ is left alone, so string numbers go on from where they were.
void HostStrings::Clear() {
  texts_.clear();
  nextInSegment_.clear();
  strings_.clear();
}

}  // namespace vbhost
