// The station's web view over one store: what each path answers.
//
//   /                    the station at a glance       /api/downloads  JSON
//   /downloads           downloads, paged               /api/records    JSON
//   /records             records, filtered and paged    /api/readers    JSON
//   /readers             the readers                    /healthz        "ok", or 503
//   /export.csv, /export.json   the records of a filter as orvik export writes them
//   /metrics             the Prometheus text format
//   /fragments/summary   the station page's totals, charts and latest downloads alone
//   /assets/station.css  the pages' style
//
// Served by a watching program (with its StationStatus) it also has
//
//   /api/status          the watch's status, as its status file holds it
//   /events              the cradles' tiles as server-sent events ("status")
//   /assets/station.js   the script that keeps the tiles up to date, and
//                        the summary below them once a download has ended
//
// and / shows a tile for every cradle first; the metrics add every port's
// state. Such a watch may have no store at all (records only into files):
// then the paths that read one answer 404.
//
// It only reads: no path changes anything in the store or the station. A
// store that cannot be reached is 503 with why, for every path that reads.
#pragma once

#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/StationPages.h"
#include "web/StationStatus.h"
#include "web/StoreLink.h"

namespace web {

class StationSite {
 public:
  // `store` must outlive the site, and is used on the thread that calls
  // Handle.
  StationSite(StoreLink& store, StationPages::Clock now) : store_(&store), now_(std::move(now)) {}
  // A watch's site: `store` may be null; both must outlive the site.
  StationSite(StoreLink* store, const StationStatus& live, StationPages::Clock now)
      : store_(store), live_(&live), now_(std::move(now)) {}

  HttpResponse Handle(const HttpRequest& request);

 private:
  HttpResponse Live(const HttpRequest& request, StationQueries* queries);

  StoreLink* store_;
  const StationStatus* live_ = nullptr;
  StationPages::Clock now_;
};

}  // namespace web
