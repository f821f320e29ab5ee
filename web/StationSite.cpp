/*
 * Answers a request by comparing its path with fixed strings, first those that need no store.
 * Whatever reads the store then takes the current database from the link and wraps it in queries,
 * pages and API objects made for that one request. With a watch, the station page and the metrics
 * go through Live, which adds the ports; with no store, every path but the assets ends there. The
 * order counts: a path tested after the store is asked for fails whenever the store does.
 */
#include "web/StationSite.h"

#include <nlohmann/json.hpp>

#include "store/RecordWriter.h"
#include "web/ExportStream.h"
#include "web/MetricsText.h"
#include "web/PortTile.h"
#include "web/StationApi.h"
#include "web/StationScript.h"
#include "web/StationStyle.h"

namespace web {

namespace {

HttpResponse Asset(const char* type, const char* text) {
  HttpResponse r;
  r.contentType = type;
  r.body = text;
  return r;
}

}  // namespace

// The paths only a watch has, and those whose answer a watch adds to; the
// rest are the store's. `queries` null: no store.
HttpResponse StationSite::Live(const HttpRequest& request, StationQueries* queries) {
  const std::string& path = request.path;
  if (path == "/api/status") {
    HttpResponse r;
    r.contentType = "application/json";
    r.body = live_->StatusJson();
    // The status is empty until the watch first publishes.
    if (r.body.empty()) return HttpResponse::Text(503, "the watch has not told its ports' states yet");
    return r;
  }
  if (path == "/events") {
    HttpResponse r;
    r.feed = live_->Feed();
    r.eventName = "status";
    return r;
  }
  if (path == "/") {
    // The parse is told not to throw: the empty text before the first status gives a discarded
    // value instead. The queries can be null although there is a store, when it cannot be reached;
    // the page then still carries the store's name.
    const nlohmann::json status = nlohmann::json::parse(live_->StatusJson(), nullptr, false);
    StationPages pages(queries, store_ != nullptr ? store_->Name() : std::string("files only"), now_,
                       request.session);
    return pages.Overview(TilesHtml(PortTile::FromStatus(status)));
  }
  if (path == "/metrics") {
    std::string text = PortStateMetrics(live_->PortStates(), live_->StateNames());
    if (queries != nullptr) {
      const Result<StoreTotals> totals = queries->Totals();
      if (!totals) return HttpResponse::Text(503, totals.Error());
      text = MetricsText(*totals) + text;
    }
    HttpResponse r;
    r.contentType = kMetricsContentType;
    r.body = std::move(text);
    return r;
  }
  // Reached only by a watch with no store, so there is no database to ask.
  if (path == "/healthz") return HttpResponse::Text(200, "ok");
  if (path.rfind("/api/", 0) == 0) return HttpResponse::Text(404, "this watch keeps no store to read");
  return StationPages(nullptr, "files only", now_, request.session).NotFound(path);
}

HttpResponse StationSite::Handle(const HttpRequest& request) {
  const std::string& path = request.path;
  if (path == "/assets/station.css") return Asset("text/css; charset=utf-8", StationStyle());
  if (path == "/assets/station.js" && live_ != nullptr)
    return Asset("text/javascript; charset=utf-8", StationScript());
  if (live_ != nullptr && store_ == nullptr) return Live(request, nullptr);
  // Both answer from what the watch published, so they come before the store is asked for and go
  // on working while it is lost.
  if (live_ != nullptr && (path == "/api/status" || path == "/events")) return Live(request, nullptr);

  Result<std::shared_ptr<store::Database>> db = store_->Current();
  if (!db) {
    // The cradles are shown all the same.
    if (live_ != nullptr && path == "/") return Live(request, nullptr);
    if (path.rfind("/api/", 0) == 0) return StationApi::Unavailable(db.Error());
    return HttpResponse::Text(503, db.Error());
  }
  // Shares ownership of the database, so the connection stays open for these queries even if the
  // link lets go of it.
  StationQueries queries(*db);
  if (live_ != nullptr && (path == "/" || path == "/metrics")) return Live(request, &queries);
  StationPages pages(&queries, store_->Name(), now_, request.session);
  StationApi api(queries);
  if (path == "/") return pages.Overview();
  if (path == "/fragments/summary") return pages.SummaryFragment();
  if (path == "/downloads") return pages.Downloads(request);
  if (path == "/records") return pages.Records(request);
  if (path == "/readers") return pages.Readers();
  if (path == "/api/downloads") return api.Downloads(request);
  if (path == "/api/records") return api.Records(request);
  if (path == "/api/readers") return api.Readers();
  if (path == "/export.csv" || path == "/export.json") {
    const bool csv = path == "/export.csv";
    // A bad filter is answered with 400 before the attachment header and the stream are set up, so
    // the reason does not arrive as a downloaded file.
    Result<RecordQuery> query = RecordQuery::FromRequest(request);
    if (!query) return HttpResponse::Text(400, query.Error());
    HttpResponse r;
    r.contentType = csv ? "text/csv; charset=utf-8" : "application/x-ndjson";
    r.headers.emplace_back("Content-Disposition", csv ? "attachment; filename=\"records.csv\""
                                                      : "attachment; filename=\"records.jsonl\"");
    r.stream = ExportStream(queries, std::move(*query), csv ? store::RecordFormat::Csv : store::RecordFormat::Json);
    return r;
  }
  if (path == "/metrics") {
    const Result<StoreTotals> totals = queries.Totals();
    if (!totals) return HttpResponse::Text(503, totals.Error());
    HttpResponse r;
    r.contentType = kMetricsContentType;
    r.body = MetricsText(*totals);
    return r;
  }
  if (path == "/healthz") {
    // Having a connection is not enough here: a statement has to run for the database to count as
    // answering.
    const Result<void> check = queries.Check();
    return check ? HttpResponse::Text(200, "ok") : HttpResponse::Text(503, check.Error());
  }
  return pages.NotFound(path);
}

}  // namespace web
