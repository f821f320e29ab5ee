// Which records a page, the API or an export shows: the export's filters
// (reader, download, since) and the station's own (device, station, until,
// text).
// An empty or unset field does not filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Result.h"
#include "web/HttpRequest.h"

namespace web {

struct RecordQuery {
  std::optional<std::int64_t> reader;
  std::string device;         // the device of the download that stored the record
  std::string station;        // the machine of that download (one of several writing into one database)
  std::int64_t download = 0;  // the records that download read, as `orvik export --download`
  std::string since;          // timestamp at or after (ISO 8601 in the reader's time, compared as text)
  std::string until;          // timestamp before
  std::string text;           // the record's data holds this (exactly, case and all)

  // From the request's parameters reader, device, station, download, since, until
  // and text; a failure names the parameter that is wrong.
  static Result<RecordQuery> FromRequest(const HttpRequest& request);
  // The same parameters for a link ("reader=300&text=ab"); empty when
  // nothing filters.
  std::string Parameters() const;
};

}  // namespace web
