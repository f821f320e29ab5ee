/*
 * Builds the station's HTML pages as strings: each handler checks its parameters, queries the
 * store, puts its content together and hands it to Page, which adds the shared frame. Texts are
 * escaped where they enter the markup, while content passed between these methods is finished HTML
 * and must not be escaped again. Trouble gives failures the same frame, with 400 for a bad
 * parameter and 503 for a failed query. Only Overview copes with a null queries_; the other
 * methods that read the store need it set.
 */
#include "web/StationPages.h"

#include "store/ExportRows.h"
#include "web/ActivityChart.h"
#include "web/ActivityPeriods.h"
#include "web/HtmlText.h"
#include "web/PageParameters.h"

namespace web {

namespace {

// The two page sizes are rows shown; the handlers ask for one more to learn whether an older page
// exists. kLatestDownloads is asked for as it is, since that table has no paging.
constexpr std::int64_t kDownloadsPage = 50;
constexpr std::int64_t kRecordsPage = 100;
constexpr std::int64_t kLatestDownloads = 10;

// text is escaped but cls is not, so cls must be a fixed name from the code.
std::string Cell(const std::string& text, const char* cls = nullptr) {
  std::string out = cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
  return out + HtmlText(text) + "</td>";
}

std::string NumberCell(std::int64_t n) { return "<td class=\"number\">" + std::to_string(n) + "</td>"; }

// Shared by the summary's latest downloads and the downloads page, so a change to the columns
// shows in both.
std::string DownloadsTable(const std::vector<store::DownloadSummary>& downloads) {
  std::string t =
      "<table class=\"downloads\"><thead><tr><th class=\"number\">id</th><th class=\"number\">reader</th>"
      "<th>device</th><th>station</th><th>started (UTC)</th><th>ended (UTC)</th><th>outcome</th>"
      "<th class=\"number\">error</th><th class=\"number\">new</th><th class=\"number\">held</th><th></th>"
      "</tr></thead><tbody>";
  for (const store::DownloadSummary& d : downloads) {
    // Shows the ID the reader reported, or else the one its unlock sent, as the API's "reader"
    // does.
    t += "<tr>" + NumberCell(d.id) + NumberCell(d.reportedReaderId.value_or(d.readerId)) + Cell(d.device) + Cell(d.station) + Cell(d.startedAt) +
         Cell(d.endedAt) + "<td class=\"outcome-" + HtmlText(d.outcome) + "\">" + HtmlText(d.outcome) + "</td>" +
         NumberCell(d.comError) + NumberCell(d.recordsNew) + NumberCell(d.recordsHeld) +
         "<td><a href=\"/records?download=" + std::to_string(d.id) + "\">records</a></td></tr>";
  }
  return t + "</tbody></table>";
}

// Only value is escaped, because it can hold what the visitor typed and sits inside a quoted
// attribute. The other arguments go in as they are and must be fixed texts.
std::string Input(const char* name, const char* label, const std::string& value, const char* type = "text") {
  return std::string("<label>") + label + " <input type=\"" + type + "\" name=\"" + name + "\" value=\"" +
         HtmlText(value) + "\"></label>";
}

}  // namespace

// title is escaped here, but content goes in untouched, so callers must have escaped every text
// within it. live adds the script to the head, and logout_ adds the form that posts to /logout.
HttpResponse StationPages::Page(int status, const std::string& title, const std::string& content, bool live) const {
  HttpResponse r;
  r.status = status;
  r.contentType = "text/html; charset=utf-8";
  r.body = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + HtmlText(title) + " - Orvik station</title>"
           "<link rel=\"stylesheet\" href=\"/assets/station.css\">" +
           std::string(live ? "<script src=\"/assets/station.js\" defer></script>" : "") + "</head><body>"
           "<header><h1>Orvik station</h1><nav><a href=\"/\">Station</a><a href=\"/downloads\">Downloads</a>"
           "<a href=\"/records\">Records</a><a href=\"/readers\">Readers</a><a href=\"/metrics\">Metrics</a></nav>" +
           std::string(logout_ ? "<form class=\"logout\" method=\"post\" action=\"/logout\">"
                                 "<button type=\"submit\">Log out</button></form>"
                               : "") +
           "</header><main>" + content + "</main><footer>Store: " + HtmlText(storeName_) +
           "</footer></body></html>\n";
  return r;
}

// Escapes why itself, so callers pass plain messages; one that was already escaped would show its
// entities on the page.
HttpResponse StationPages::Trouble(int status, const std::string& title, const std::string& why) const {
  return Page(status, title, "<section class=\"error\"><h2>" + HtmlText(title) + "</h2><p>" + HtmlText(why) +
                                 "</p></section>");
}

HttpResponse StationPages::NotFound(const std::string& path) {
  // The path is the visitor's own text and goes in raw here, relying on Trouble to escape it.
  return Trouble(404, "Not found", "There is no page " + path + " here.");
}

// Runs all its queries before writing any markup, so a failure in one of them returns its error
// and never half a summary.
Result<std::string> StationPages::Summary() {
  const auto totals = queries_->Totals();
  if (!totals) return Failure{totals.Error()};
  // The clock is read once, so both charts are worked out from the same moment even if the queries
  // take time.
  const std::time_t now = now_();
  const auto hours = RecordsPerHour(*queries_, now);
  if (!hours) return Failure{hours.Error()};
  const auto days = RecordsPerDay(*queries_, now);
  if (!days) return Failure{days.Error()};
  // The 0 sets no starting id, so this gives the newest downloads.
  const auto latest = queries_->Downloads(0, kLatestDownloads);
  if (!latest) return Failure{latest.Error()};

  // Adds up every outcome, including any that has no box of its own below, so this total can be
  // larger than complete, failed and stopped together.
  std::int64_t downloads = 0;
  for (const auto& [outcome, n] : totals->downloadsByOutcome) downloads += n;
  // An outcome that no download has had is absent from the map and is shown as 0.
  const auto outcome = [&](const char* name) {
    const auto it = totals->downloadsByOutcome.find(name);
    return std::to_string(it == totals->downloadsByOutcome.end() ? 0 : it->second);
  };
  std::string c = "<div id=\"summary\"><section><h2>Totals</h2><div class=\"totals\">";
  c += "<div><strong id=\"records-total\">" + std::to_string(totals->records) + "</strong>records</div>";
  c += "<div><strong>" + std::to_string(downloads) + "</strong>downloads</div>";
  c += "<div><strong>" + outcome("complete") + "</strong>complete</div>";
  c += "<div><strong>" + outcome("failed") + "</strong>failed</div>";
  c += "<div><strong>" + outcome("stopped") + "</strong>stopped</div>";
  // Counts the entries of recordsByReader, one for each reader, not the records in them.
  c += "<div><strong>" + std::to_string(totals->recordsByReader.size()) + "</strong>readers</div>";
  c += "</div></section>";
  c += "<section id=\"per-hour\"><h2>Records per hour, last 24 hours</h2>" +
       ActivityChart("Records per hour, last 24 hours", *hours, 3) + "</section>";
  c += "<section id=\"per-day\"><h2>Records per day, last 30 days</h2>" +
       ActivityChart("Records per day, last 30 days", *days, 5) + "</section>";
  c += "<section id=\"latest\"><h2>Latest downloads</h2>" + DownloadsTable(*latest) +
       "<p class=\"paging\"><a href=\"/downloads\">All downloads</a></p></section></div>";
  return c;
}

// cradles is finished HTML, and it also decides whether the page is live: an empty text means no
// tiles and no script.
HttpResponse StationPages::Overview(const std::string& cradles) {
  const bool live = !cradles.empty();
  // Without a store the page still works with the cradles alone. This test must come before
  // Summary, which uses queries_ unchecked.
  if (queries_ == nullptr) return Page(200, "Station", cradles, live);
  const Result<std::string> summary = Summary();
  // When the store fails, the error page replaces everything, cradles included.
  if (!summary) return Trouble(503, "The store cannot be read", summary.Error());
  return Page(200, "Station", cradles + *summary, live);
}

// Gives the same summary block that Overview embeds, without the page frame, so it can be put into
// a page already open. A failure is plain text with 503, not a framed error page.
HttpResponse StationPages::SummaryFragment() {
  const Result<std::string> summary = Summary();
  if (!summary) return HttpResponse::Text(503, summary.Error());
  HttpResponse r;
  r.contentType = "text/html; charset=utf-8";
  r.body = *summary;
  return r;
}

// Shows up to 50 downloads older than the id in before. With ids 120 down to 70 fetched, 70 is the
// 51st row and is dropped, and the Older link says before=71, so the next page starts at 70.
HttpResponse StationPages::Downloads(const HttpRequest& request) {
  const Result<std::int64_t> before = DownloadsBefore(request);
  if (!before) return Trouble(400, "Bad request", before.Error());
  auto page = queries_->Downloads(*before, kDownloadsPage + 1);
  if (!page) return Trouble(503, "The store cannot be read", page.Error());
  const bool more = static_cast<std::int64_t>(page->size()) > kDownloadsPage;
  if (more) page->pop_back();
  std::string c = "<section><h2>Downloads, newest first</h2>" + DownloadsTable(*page) + "<p class=\"paging\">";
  // DownloadsBefore refuses a sent 0, so 0 here can only mean the first page, which needs no link
  // back to itself.
  if (*before != 0) c += "<a href=\"/downloads\">Newest</a>";
  if (more) c += "<a rel=\"next\" href=\"/downloads?before=" + std::to_string(page->back().id) + "\">Older</a>";
  c += "</p></section>";
  return Page(200, "Downloads", c);
}

HttpResponse StationPages::Records(const HttpRequest& request) {
  const Result<RecordQuery> query = RecordQuery::FromRequest(request);
  if (!query) return Trouble(400, "Bad request", query.Error());
  const Result<std::optional<RecordCursor>> before = RecordCursorParameter(request, "before");
  if (!before) return Trouble(400, "Bad request", before.Error());
  // Goes from the newest record backwards, so the cursor is "before", the reverse of the API's
  // "after" with the oldest first.
  auto page = queries_->Records(*query, *before, StationQueries::Order::NewestFirst, kRecordsPage + 1);
  if (!page) return Trouble(503, "The store cannot be read", page.Error());
  const bool more = static_cast<std::int64_t>(page->size()) > kRecordsPage;
  if (more) page->pop_back();

  const RecordQuery& q = *query;
  std::string c = "<section><h2>Records</h2><form class=\"filter\" method=\"get\" action=\"/records\">";
  // The form is filled from the checked query, not the raw request, so it shows the filters in
  // force; since and until appear as the bounds that FromRequest stored.
  c += Input("reader", "Reader", q.reader ? std::to_string(*q.reader) : "", "number");
  c += Input("device", "Device", q.device);
  c += Input("station", "Station", q.station);
  c += Input("download", "Download", q.download != 0 ? std::to_string(q.download) : "", "number");
  c += Input("since", "From (reader's time)", q.since);
  c += Input("until", "Before", q.until);
  c += Input("text", "Record holds", q.text);
  c += "<button type=\"submit\">Show</button><a href=\"/records\">Clear</a></form>";
  // Holds the filters without the page's cursor, so the export links cover all matching records
  // and not just the rows shown.
  const std::string filter = q.Parameters();
  // Escaped because it goes into an href, where the & between parameters would otherwise stand
  // bare. With no filter even the ? is left out.
  const std::string exportQuery = filter.empty() ? "" : "?" + HtmlText(filter);
  c += "<p>The same records for a program: <a id=\"export-csv\" href=\"/export.csv" + exportQuery +
       "\">CSV</a> <a id=\"export-json\" href=\"/export.json" + exportQuery + "\">JSON lines</a> (as orvik export "
       "writes them, oldest first)</p>";
  c += "<table class=\"records\"><thead><tr><th class=\"number\">download</th><th class=\"number\">reader</th>"
       "<th>device</th><th>station</th><th class=\"number\">position</th><th>date</th><th>time</th><th>record</th>"
       "</tr></thead><tbody>";
  for (const StationRecord& r : *page) {
    const store::RecordRow row = store::ExportRows::Row(r.stored);
    c += "<tr>" + NumberCell(r.stored.download) + NumberCell(r.stored.readerId) + Cell(r.device) + Cell(r.station) +
         NumberCell(r.stored.position) + Cell(row.date) + Cell(row.time) + Cell(row.record, "record") + "</tr>";
  }
  c += "</tbody></table>";
  if (page->empty()) c += "<p class=\"none\">No records match.</p>";
  c += "<p class=\"paging\">";
  // The same filters again, led by & because they follow the before parameter in the Older link.
  // Without them the next page would lose the filter.
  const std::string also = filter.empty() ? "" : HtmlText("&" + filter);
  // Tests whether a cursor was sent, not its value, so 0.0 counts as one. The link keeps the
  // filters and drops the cursor, which leads back to the first page.
  if (*before) c += "<a href=\"/records" + exportQuery + "\">Newest</a>";
  if (more) {
    // Taken after pop_back, so it names the last row shown; the dropped row comes first on the
    // next page. Both numbers are needed, because records are ordered by store and then position.
    const RecordCursor last{page->back().stored.store, page->back().stored.position};
    c += "<a rel=\"next\" href=\"/records?before=" + last.Text() + also + "\">Older</a>";
  }
  c += "</p></section>";
  return Page(200, "Records", c);
}

HttpResponse StationPages::Readers() {
  const auto readers = queries_->Readers();
  if (!readers) return Trouble(503, "The store cannot be read", readers.Error());
  std::string c =
      "<section><h2>Readers</h2><table class=\"readers\"><thead><tr><th class=\"number\">reader</th>"
      "<th class=\"number\">downloads</th><th class=\"number\">complete</th><th class=\"number\">failed</th>"
      "<th class=\"number\">records</th><th>last seen (UTC)</th><th>device</th><th>station</th><th>last result</th>"
      "<th></th></tr></thead><tbody>";
  // Lists all readers on one page. Each row links to the records page filtered by that reader's
  // number.
  for (const ReaderSummary& r : *readers) {
    c += "<tr>" + NumberCell(r.reader) + NumberCell(r.downloads) + NumberCell(r.complete) + NumberCell(r.failed) +
         NumberCell(r.records) + Cell(r.lastSeen) + Cell(r.lastDevice) + Cell(r.lastStation) + Cell(r.lastOutcome) +
         "<td><a href=\"/records?reader=" + std::to_string(r.reader) + "\">records</a></td></tr>";
  }
  c += "</tbody></table></section>";
  return Page(200, "Readers", c);
}

}  // namespace web
