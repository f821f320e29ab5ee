/*
 * Answers the API's requests in the same steps: check the parameters, query the store, build a
 * JSON body. The first bad parameter ends the request with 400 before the store is asked, and a
 * failed query ends it with 503. The two paged lists ask for one row more than the limit; that
 * extra row only shows that another page exists and is dropped before the answer is built. "next"
 * then names the last row sent, and the client hands it back to go on from there.
 */
#include "web/StationApi.h"

#include <nlohmann/json.hpp>

#include "store/ExportRows.h"
#include "web/PageParameters.h"

namespace web {

namespace {

using Json = nlohmann::ordered_json;

// The usual size applies when no limit is sent; a limit above the largest is refused with 400, not
// cut down to it.
constexpr std::int64_t kUsualPage = 100;
constexpr std::int64_t kLargestPage = 1000;

// Json is the ordered kind, so keys go out in the order they are inserted; moving a field in the
// builders below changes the output.
HttpResponse JsonAnswer(int status, const Json& body) {
  HttpResponse r;
  r.status = status;
  r.contentType = "application/json";
  // Record characters are 7-bit; should anything else arrive it is replaced
  // rather than refused.
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  return r;
}

HttpResponse Refused(int status, const std::string& why) { return JsonAnswer(status, Json{{"error", why}}); }

// Both branches must be Json for the conditional to compile; an empty text goes out as null, not
// "".
Json Nullable(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json DownloadJson(const store::DownloadSummary& d) {
  // "reader" is the reader's own ID where it reported one, as the records
  // and the export name it; "reader_sent" the ID its unlock sent.
  return Json{{"id", d.id},
              {"reader", d.reportedReaderId.value_or(d.readerId)},
              {"reader_sent", d.readerId},
              {"device", d.device},
              {"station", d.station},
              {"started", d.startedAt},
              {"ended", Nullable(d.endedAt)},
              {"outcome", d.outcome},
              {"com_error", d.comError},
              {"store_clock", Nullable(d.storeClock)},
              {"reset_acknowledged", d.resetAcknowledged},
              {"records_new", d.recordsNew},
              {"records_held", d.recordsHeld},
              {"supersedes", d.supersedes != 0 ? Json(d.supersedes) : Json(nullptr)},
              {"superseded_by", d.supersededBy != 0 ? Json(d.supersededBy) : Json(nullptr)}};
}

Json RecordJson(const StationRecord& r) {
  // Type, date, time and record come from the same ExportRows::Row that the records page uses, so
  // the two show a record alike.
  const store::RecordRow row = store::ExportRows::Row(r.stored);
  return Json{{"download", r.stored.download},
              {"reader", r.stored.readerId},
              {"device", r.device},
              {"station", r.station},
              {"store", r.stored.store},
              {"position", r.stored.position},
              {"type", row.type},
              {"date", row.date},
              {"time", row.time},
              {"record", row.record},
              {"timestamp", Nullable(r.stored.timestamp)}};
}

}  // namespace

// Static, so this answer can be given without a StationApi, and so without a StationQueries to
// build one on.
HttpResponse StationApi::Unavailable(const std::string& why) { return Refused(503, why); }

HttpResponse StationApi::Downloads(const HttpRequest& request) {
  const Result<std::int64_t> limit = PageLimit(request, kUsualPage, kLargestPage);
  if (!limit) return Refused(400, limit.Error());
  const Result<std::int64_t> before = DownloadsBefore(request);
  if (!before) return Refused(400, before.Error());
  // With the usual limit of 100 this asks for 101 rows: 101 back means there is more, 100 or fewer
  // means this is the last page. A before of 0 is what an absent parameter gives.
  auto page = queries_.Downloads(*before, *limit + 1);
  if (!page) return Refused(503, page.Error());
  const bool more = static_cast<std::int64_t>(page->size()) > *limit;
  if (more) page->pop_back();
  Json list = Json::array();
  for (const store::DownloadSummary& d : *page) list.push_back(DownloadJson(d));
  // back() is the last row sent, as the extra one is already gone. PageLimit lets no limit below 1
  // through, so when more is true the page still has a row.
  return JsonAnswer(200, Json{{"downloads", std::move(list)}, {"next", more ? Json(page->back().id) : Json(nullptr)}});
}

HttpResponse StationApi::Records(const HttpRequest& request) {
  const Result<RecordQuery> query = RecordQuery::FromRequest(request);
  if (!query) return Refused(400, query.Error());
  const Result<std::int64_t> limit = PageLimit(request, kUsualPage, kLargestPage);
  if (!limit) return Refused(400, limit.Error());
  const Result<std::optional<RecordCursor>> after = RecordCursorParameter(request, "after");
  if (!after) return Refused(400, after.Error());
  // An empty cursor starts at the oldest record. The order must stay OldestFirst to fit "after";
  // the records page pairs "before" with NewestFirst.
  auto page = queries_.Records(*query, *after, StationQueries::Order::OldestFirst, *limit + 1);
  if (!page) return Refused(503, page.Error());
  const bool more = static_cast<std::int64_t>(page->size()) > *limit;
  if (more) page->pop_back();
  Json list = Json::array();
  for (const StationRecord& r : *page) list.push_back(RecordJson(r));
  Json next = nullptr;
  // A page whose last record is position 57 of store 2 gives "2.57", the form
  // RecordCursorParameter reads back.
  if (more) next = RecordCursor{page->back().stored.store, page->back().stored.position}.Text();
  return JsonAnswer(200, Json{{"records", std::move(list)}, {"next", std::move(next)}});
}

HttpResponse StationApi::Readers() {
  const auto readers = queries_.Readers();
  if (!readers) return Refused(503, readers.Error());
  Json list = Json::array();
  // This list is not paged, and its empty texts go out as "" where the other two lists use null
  // for some.
  for (const ReaderSummary& r : *readers) {
    list.push_back(Json{{"reader", r.reader},
                        {"downloads", r.downloads},
                        {"complete", r.complete},
                        {"failed", r.failed},
                        {"records", r.records},
                        {"last_seen", r.lastSeen},
                        {"last_device", r.lastDevice},
                        {"last_station", r.lastStation},
                        {"last_outcome", r.lastOutcome}});
  }
  return JsonAnswer(200, Json{{"readers", std::move(list)}});
}

}  // namespace web
