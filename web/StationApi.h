// The station's JSON API for scripts; every answer is one JSON object.
//
//   /api/downloads?before=ID&limit=N   newest first; "next" is the `before`
//                                      of the next page, null at the end
//   /api/records?FILTERS&after=CURSOR&limit=N
//                                      oldest first, in the export's order
//                                      and columns; "next" is the `after`
//                                      of the next page, null at the end
//   /api/readers                       what the store knows of each reader
//
// FILTERS are RecordQuery's. A bad parameter is 400 with {"error": why}; a
// store that cannot be read is 503.
#pragma once

#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/StationQueries.h"

namespace web {

class StationApi {
 public:
  explicit StationApi(StationQueries& queries) : queries_(queries) {}

  HttpResponse Downloads(const HttpRequest& request);
  HttpResponse Records(const HttpRequest& request);
  HttpResponse Readers();
  // 503 with {"error": why}.
  static HttpResponse Unavailable(const std::string& why);

 private:
  StationQueries& queries_;
};

}  // namespace web
