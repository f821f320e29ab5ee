#include "web/PageParameters.h"

#include <charconv>

namespace web {

namespace {

std::optional<std::int64_t> WholeNumber(const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so stop must also reach the end: "12x"
  // yields 12 and is still refused.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

Result<std::int64_t> PageLimit(const HttpRequest& request, std::int64_t usual, std::int64_t most) {
  const std::optional<std::string> text = request.Parameter("limit");
  if (!text) return usual;
  const std::optional<std::int64_t> n = WholeNumber(*text);
  if (!n || *n < 1 || *n > most) return Failure{"limit must be a whole number from 1 to " + std::to_string(most)};
  return *n;
}

Result<std::int64_t> DownloadsBefore(const HttpRequest& request) {
  const std::optional<std::string> text = request.Parameter("before");
  // 0 stands for "not given"; the check below refuses a sent 0, so callers can tell the two apart.
  if (!text) return std::int64_t{0};
  const std::optional<std::int64_t> n = WholeNumber(*text);
  if (!n || *n < 1) return Failure{"before must be a download's id, a whole number from 1"};
  return *n;
}

Result<std::optional<RecordCursor>> RecordCursorParameter(const HttpRequest& request, const std::string& name) {
  const std::optional<std::string> text = request.Parameter(name);
  if (!text) return std::optional<RecordCursor>();
  const std::optional<RecordCursor> cursor = RecordCursor::Parse(*text);
  if (!cursor) return Failure{name + " must be a record cursor as a page gives it (STORE.POSITION)"};
  return cursor;
}

}  // namespace web
