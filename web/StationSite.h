// The station's web view over one store: what each path answers.
//
//   /                    the station at a glance       /api/downloads  JSON
//   /downloads           downloads, paged               /api/records    JSON
//   /records             records, filtered and paged    /api/readers    JSON
//   /readers             the readers                    /healthz        "ok", or 503
//   /export.csv, /export.json   the records of a filter as orvik export writes them
//   /metrics             the Prometheus text format
//   /assets/station.css  the pages' style
//
// It only reads: no path changes anything in the store or the station. A
// store that cannot be reached is 503 with why, for every path that reads.
#pragma once

#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/StationPages.h"
#include "web/StoreLink.h"

namespace web {

class StationSite {
 public:
  // `store` must outlive the site, and is used on the thread that calls
  // Handle.
  StationSite(StoreLink& store, StationPages::Clock now) : store_(store), now_(std::move(now)) {}

  HttpResponse Handle(const HttpRequest& request);

 private:
  StoreLink& store_;
  StationPages::Clock now_;
};

}  // namespace web
