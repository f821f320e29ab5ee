// Where a page of records ends: the last record's store and position
// (records are ordered by store, then position), written "STORE.POSITION"
// in a link. A page goes on after it (oldest first) or before it (newest
// first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace web {

struct RecordCursor {
  std::int64_t store = 0;
  std::int64_t position = 0;

  // Nothing when the text is not STORE.POSITION with two whole numbers.
  static std::optional<RecordCursor> Parse(const std::string& text);
  std::string Text() const { return std::to_string(store) + "." + std::to_string(position); }
};

}  // namespace web
