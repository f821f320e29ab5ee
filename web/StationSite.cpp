#include "web/StationSite.h"

#include "store/RecordWriter.h"
#include "web/ExportStream.h"
#include "web/MetricsText.h"
#include "web/StationStyle.h"

namespace web {

StationSite::StationSite(store::SqlConnection& db, StationPages::Clock now)
    : queries_(db), pages_(queries_, db.Name(), std::move(now)), api_(queries_) {}

HttpResponse StationSite::Handle(const HttpRequest& request) {
  const std::string& path = request.path;
  if (path == "/") return pages_.Overview();
  if (path == "/downloads") return pages_.Downloads(request);
  if (path == "/records") return pages_.Records(request);
  if (path == "/readers") return pages_.Readers();
  if (path == "/api/downloads") return api_.Downloads(request);
  if (path == "/api/records") return api_.Records(request);
  if (path == "/api/readers") return api_.Readers();
  if (path == "/export.csv" || path == "/export.json") {
    const bool csv = path == "/export.csv";
    Result<RecordQuery> query = RecordQuery::FromRequest(request);
    if (!query) return HttpResponse::Text(400, query.Error());
    HttpResponse r;
    r.contentType = csv ? "text/csv; charset=utf-8" : "application/x-ndjson";
    r.headers.emplace_back("Content-Disposition", csv ? "attachment; filename=\"records.csv\""
                                                      : "attachment; filename=\"records.jsonl\"");
    r.stream = ExportStream(queries_, std::move(*query), csv ? store::RecordFormat::Csv : store::RecordFormat::Json);
    return r;
  }
  if (path == "/metrics") {
    const Result<StoreTotals> totals = queries_.Totals();
    if (!totals) return HttpResponse::Text(503, totals.Error());
    HttpResponse r;
    r.contentType = kMetricsContentType;
    r.body = MetricsText(*totals);
    return r;
  }
  if (path == "/healthz") {
    const Result<void> check = queries_.Check();
    return check ? HttpResponse::Text(200, "ok") : HttpResponse::Text(503, check.Error());
  }
  if (path == "/assets/station.css") {
    HttpResponse r;
    r.contentType = "text/css; charset=utf-8";
    r.body = StationStyle();
    return r;
  }
  return pages_.NotFound(path);
}

}  // namespace web
