/*
 * Turns a request's filter parameters into a RecordQuery and back into link text. FromRequest
 * stops at the first parameter that fails, so a query it returns has passed all its checks.
 * Parameters writes the set fields under the same names, which lets a page's links carry its
 * filters into the next request.
 */
#include "web/RecordQuery.h"

#include <charconv>

#include "store/TimestampBound.h"
#include "web/HtmlText.h"

namespace web {

namespace {

constexpr std::size_t kLongestText = 256;

Result<std::int64_t> Number(const std::string& name, const std::string& text, std::int64_t lowest,
                            std::int64_t highest) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // Overflow comes back as an error and leftover characters as a stop short of end; both get the
  // same message as a value out of range.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < lowest || value > highest)
    return Failure{name + " must be a whole number from " + std::to_string(lowest) + " to " +
                   std::to_string(highest)};
  return value;
}

}  // namespace

Result<RecordQuery> RecordQuery::FromRequest(const HttpRequest& request) {
  RecordQuery q;
  if (const auto reader = request.Parameter("reader")) {
    Result<std::int64_t> n = Number("reader", *reader, 0, 65535);
    if (!n) return Failure{n.Error()};
    q.reader = *n;
  }
  if (const auto download = request.Parameter("download")) {
    // Ids start at 1 here because download == 0 means no filter. reader is an optional instead, so
    // reader 0 can be filtered on.
    Result<std::int64_t> n = Number("download", *download, 1, INT64_MAX);
    if (!n) return Failure{n.Error()};
    q.download = *n;
  }
  // Each name is paired with the field it fills. The field gets the bound that TimestampBound
  // returns, not the text as sent.
  for (auto [name, field] : {std::pair{"since", &q.since}, std::pair{"until", &q.until}}) {
    if (const auto value = request.Parameter(name)) {
      const std::optional<std::string> bound = store::TimestampBound(*value);
      if (!bound) return Failure{std::string(name) + " must be a date or a date and time: " + store::kTimestampForms};
      *field = *bound;
    }
  }
  for (auto [name, field] : {std::pair{"device", &q.device}, std::pair{"station", &q.station}, std::pair{"text", &q.text}}) {
    if (const auto value = request.Parameter(name)) {
      if (value->size() > kLongestText)
        return Failure{std::string(name) + " is longer than " + std::to_string(kLongestText) + " characters"};
      *field = *value;
    }
  }
  return q;
}

std::string RecordQuery::Parameters() const {
  std::string out;
  const auto add = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    // The & goes only between entries, whichever field comes first; callers put their own ? or &
    // in front.
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += UrlParameter(value);
  };
  add("reader", reader ? std::to_string(*reader) : "");
  add("device", device);
  add("station", station);
  add("download", download != 0 ? std::to_string(download) : "");
  add("since", since);
  add("until", until);
  add("text", text);
  return out;
}

}  // namespace web
