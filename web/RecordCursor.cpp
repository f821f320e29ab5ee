/*
 * Parses a record cursor in two steps: the store up to the dot, then the position, which must run
 * to the end of the text.
 */
#include "web/RecordCursor.h"

#include <charconv>

namespace web {

std::optional<RecordCursor> RecordCursor::Parse(const std::string& text) {
  RecordCursor c;
  const char* end = text.data() + text.size();
  const auto [dot, e1] = std::from_chars(text.data(), end, c.store);
  // dot == end is tested before *dot, so nothing is read past the text; "12" fails here.
  if (e1 != std::errc() || dot == end || *dot != '.' || c.store < 0) return std::nullopt;
  const auto [stop, e2] = std::from_chars(dot + 1, end, c.position);
  if (e2 != std::errc() || stop != end || dot + 1 == end || c.position < 0) return std::nullopt;
  return c;
}

}  // namespace web
