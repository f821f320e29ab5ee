#include "web/StationSite.h"

#include "store/RecordWriter.h"
#include "web/ExportStream.h"
#include "web/MetricsText.h"
#include "web/StationApi.h"
#include "web/StationStyle.h"

namespace web {

HttpResponse StationSite::Handle(const HttpRequest& request) {
  const std::string& path = request.path;
  if (path == "/assets/station.css") {
    HttpResponse r;
    r.contentType = "text/css; charset=utf-8";
    r.body = StationStyle();
    return r;
  }
  Result<std::shared_ptr<store::Database>> db = store_.Current();
  if (!db) {
    if (path.rfind("/api/", 0) == 0) return StationApi::Unavailable(db.Error());
    return HttpResponse::Text(503, db.Error());
  }
  StationQueries queries(*db);
  StationPages pages(queries, store_.Name(), now_);
  StationApi api(queries);
  if (path == "/") return pages.Overview();
  if (path == "/downloads") return pages.Downloads(request);
  if (path == "/records") return pages.Records(request);
  if (path == "/readers") return pages.Readers();
  if (path == "/api/downloads") return api.Downloads(request);
  if (path == "/api/records") return api.Records(request);
  if (path == "/api/readers") return api.Readers();
  if (path == "/export.csv" || path == "/export.json") {
    const bool csv = path == "/export.csv";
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
    const Result<void> check = queries.Check();
    return check ? HttpResponse::Text(200, "ok") : HttpResponse::Text(503, check.Error());
  }
  return pages.NotFound(path);
}

}  // namespace web
