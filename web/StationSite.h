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
// It only reads: no path changes anything in the store or the station.
#pragma once

#include "store/SqlConnection.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/StationApi.h"
#include "web/StationPages.h"
#include "web/StationQueries.h"

namespace web {

class StationSite {
 public:
  // `db` must outlive the site, and is used on the thread that calls Handle.
  StationSite(store::SqlConnection& db, StationPages::Clock now);

  HttpResponse Handle(const HttpRequest& request);

 private:
  StationQueries queries_;
  StationPages pages_;
  StationApi api_;
};

}  // namespace web
