// A watching program's web view served in process: the live stream of the
// cradles' tiles (the latest at once, every change after it, nothing for a
// status that changed nothing shown, heartbeats, a bounded number of
// streams that a gone client gives back, every stream ended when the server
// stops), /api/status as the watch published it, the tiles a status makes,
// the ports' states in the metrics, a watch without a store, and the small
// HTTP client of orvik status against this server and against one that
// never answers.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/Database.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TempDir.h"
#include "tests/web/EventClient.h"
#include "tests/web/HeadlessChromium.h"
#include "tests/web/HttpClient.h"
#include "tests/web/StationFixture.h"
#include "web/HttpFetch.h"
#include "web/AccessToken.h"
#include "web/HttpServer.h"
#include "web/MetricsText.h"
#include "web/PortTile.h"
#include "web/StationSite.h"
#include "web/StationStatus.h"

namespace {

using nlohmann::json;
using webtest::EventClient;
using webtest::Get;

// The states StationStatus is built with, spelled as a status spells them. A tile has its own
// spelling: "needs attention" here becomes "needs-attention" there, as the PortTile test expects.
const std::vector<std::string> kStates{"waiting-for-device", "empty", "downloading", "docked", "needs attention",
                                       "stopped"};

// A status as the watch writes it, with these ports.
std::string StatusOf(const json& ports) {
  // The indent and the final newline matter: the /api/status test compares the whole answer with
  // this text.
  return json{{"pid", 1}, {"started", "2026-12-25T08:00:00"}, {"stopping", false}, {"ports", ports}}.dump(2) + "\n";
}

// The keys every port entry has in these tests; a test adds others, such as percentage or
// last_download, to the object it gets back.
json Port(const std::string& device, const std::string& state) {
  return json{{"device", device}, {"com", 1}, {"state", state}, {"downloads", 0}};
}

// The tiles of an event's data.
json Tiles(const webtest::ServerEvent& e) { return json::parse(e.data, nullptr, false)["tiles"]; }

// A watch's site, with or without a store, on a free loopback port.
class Live {
 public:
  // Builds from the inside out: the feed, the status that publishes to it, the store if asked for,
  // the site over both, and last the server that calls the site. Failures are noted with EXPECT,
  // as gtest's fatal assertions cannot be used in a constructor.
  explicit Live(unsigned maxStreams = 8, std::chrono::milliseconds heartbeat = std::chrono::seconds(15),
                bool withStore = false) {
    feed = std::make_shared<web::LiveFeed>(maxStreams, heartbeat);
    status = std::make_unique<web::StationStatus>(kStates, feed);
    if (withStore) {
      const std::string path = dir.File("station.db");
      auto writer = store::Database::Open(path);
      EXPECT_TRUE(Succeeded(writer));
      // The sample data is written before the read-only connection below is opened on the same
      // file.
      EXPECT_TRUE(Succeeded(webtest::FillStation(**writer, std::time(nullptr))));
      auto reader = store::Database::Open(path, store::Access::ReadOnly);
      EXPECT_TRUE(Succeeded(reader));
      link = std::make_unique<web::StoreLink>(
          std::move(*reader), [path] { return store::Database::Open(path, store::Access::ReadOnly); },
          [](const std::string&) {});
    }
    // Without a store link is still null, and the site is given that null pointer; such a site
    // answers 404 for the store's pages.
    site = std::make_unique<web::StationSite>(link.get(), *status, [] { return std::time(nullptr); });
    // Port 0 lets the system pick a free port, so tests can run side by side; Port() tells which
    // one it became.
    auto address = web::ListenAddress::Parse("127.0.0.1:0");
    // The handler keeps this, so a Live must stay at one address while its server runs; it can be
    // neither copied nor moved.
    auto started = web::HttpServer::Start(*address, std::nullopt, [this](const web::HttpRequest& r) {
      if (r.path == "/fragments/summary") ++summaryFetches;
      return site->Handle(r);
    });
    EXPECT_TRUE(Succeeded(started));
    server = std::move(*started);
  }
  std::uint16_t Port() const { return server->Port(); }

  TempDir dir;
  std::shared_ptr<web::LiveFeed> feed;
  std::unique_ptr<web::StationStatus> status;
  std::unique_ptr<web::StoreLink> link;
  std::unique_ptr<web::StationSite> site;
  // Declared after feed, status, link and site, because members are destroyed in reverse order:
  // the server has to be gone before the objects its handler uses.
  std::unique_ptr<web::HttpServer> server;
  // Counted in the server's handler while the test's own thread reads it, hence atomic.
  std::atomic<int> summaryFetches{0};
};

TEST(LiveStream, SendsTheLatestTilesAtOnceThenEveryChangeButNoneForAStatusThatShowsNothingNew) {
  Live live;
  // Published before the client connects, so the first event can only be the latest status kept
  // for newcomers.
  live.status->Publish(StatusOf(json::array({Port("/dev/ttyUSB0", "empty")})));
  EventClient events(live.Port(), "/events");
  ASSERT_EQ(events.Status(), 200);
  std::optional<webtest::ServerEvent> first = events.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "status");
  EXPECT_EQ(Tiles(*first)[0]["state"], "empty");

  json downloading = Port("/dev/ttyUSB0", "downloading");
  downloading["percentage"] = 42;
  downloading["records_so_far"] = 17;
  downloading["reader_id"] = 300;
  live.status->Publish(StatusOf(json::array({downloading})));
  std::optional<webtest::ServerEvent> next = events.Next();
  ASSERT_TRUE(next);
  const json tile = Tiles(*next)[0];
  EXPECT_EQ(tile["label"], "Downloading 42 %");
  EXPECT_EQ(tile["progress"], "17 records so far");
  EXPECT_EQ(tile["reader"], "Reader 300");
  // Ids go up by one for each event sent, so a gap here would mean that an event came between the
  // two.
  EXPECT_EQ(std::stoll(next->id), std::stoll(first->id) + 1);

  // A status that differs only where no tile looks (its time, its pid)
  // makes no event; the next real change comes as the very next one.
  json same = json::parse(StatusOf(json::array({downloading})));
  same["updated"] = "2026-12-25T09:00:01";
  same["pid"] = 2;
  live.status->Publish(same.dump());
  // A wait that times out does not end the stream, so the same client can go on to read the next
  // event below.
  EXPECT_FALSE(events.Next(300)) << "an event for nothing new";
  downloading["records_so_far"] = 18;
  live.status->Publish(StatusOf(json::array({downloading})));
  next = events.Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(Tiles(*next)[0]["progress"], "18 records so far");
}

TEST(LiveStream, ParkedStreamsAreBoundedStallNoRequestAndAGoneClientIsGivenBackAtTheHeartbeat) {
  // The short heartbeat is what lets the test see a gone client noticed within its time; the
  // default of 15 seconds would outlast the retries below.
  Live live(/*maxStreams=*/3, /*heartbeat=*/std::chrono::milliseconds(300));
  live.status->Publish(StatusOf(json::array({Port("/dev/ttyUSB0", "empty")})));
  std::vector<std::unique_ptr<EventClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<EventClient>(live.Port(), "/events"));
    // Reading the first event proves that the stream was admitted and now waits for a change, so
    // all three places are taken before the fourth client tries.
    ASSERT_TRUE(clients.back()->Next()) << i;
  }
  // All three wait parked; the server answers everything else at once.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(live.Port(), "/api/status").status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EventClient refused(live.Port(), "/events");
  EXPECT_EQ(refused.Status(), 503);

  // Heartbeats keep a quiet stream alive (and show a gone client up).
  std::optional<webtest::ServerEvent> beat = clients[0]->Next(3000);
  ASSERT_TRUE(beat);
  // A comment block has no event, id or data line, so Next returns an event whose fields are all
  // empty.
  EXPECT_EQ(beat->name, "") << "a heartbeat is a comment";

  clients.pop_back();  // a client goes without a word
  bool admitted = false;
  // Up to 40 tries 100 ms apart give about 4 seconds, more than ten heartbeats of 300 ms. A
  // refused client is closed at the end of its pass and a new one asks again.
  for (int i = 0; i < 40 && !admitted; ++i) {
    EventClient again(live.Port(), "/events");
    admitted = again.Status() == 200;
    if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(admitted) << "the gone client's place was never given back";
}

TEST(LiveStream, StoppingTheServerEndsEveryStreamParkedOrNot) {
  // Held by pointer so that the whole site can be destroyed in the middle of the test while the
  // clients live on.
  auto live = std::make_unique<Live>();
  live->status->Publish(StatusOf(json::array({Port("/dev/ttyUSB0", "empty")})));
  EventClient parked(live->Port(), "/events");
  ASSERT_TRUE(parked.Next());
  EventClient unread(live->Port(), "/events");  // its first event never read
  ASSERT_EQ(unread.Status(), 200);
  const auto before = std::chrono::steady_clock::now();
  live.reset();
  // Below the default heartbeat of 15 seconds, so a stop that waited for the next heartbeat to
  // wake the parked stream would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(parked.Next(2000));
  // Next also returns nothing on a timeout; Ended tells that the server really closed the stream.
  EXPECT_TRUE(parked.Ended());
}

TEST(LiveSite, ApiStatusIsThePublishedStatusAndAWatchWithoutAStoreShowsItsCradles) {
  Live live;
  EXPECT_EQ(Get(live.Port(), "/api/status").status, 503) << "before the watch said anything";
  // A device name with markup in it: /api/status must give it back unchanged, while the page must
  // show it escaped.
  const std::string published =
      StatusOf(json::array({Port("/dev/serial/by-path/<b>x</b>", "docked"), Port("/dev/ttyUSB1", "empty")}));
  live.status->Publish(published);
  const webtest::HttpAnswer status = Get(live.Port(), "/api/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.Header("content-type"), "application/json");
  EXPECT_EQ(status.body, published);

  const webtest::HttpAnswer page = Get(live.Port(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<script src=\"/assets/station.js\" defer></script>"), std::string::npos);
  EXPECT_NE(page.body.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(page.body.find("<b>x</b>"), std::string::npos);
  EXPECT_EQ(Get(live.Port(), "/assets/station.js").Header("content-type"), "text/javascript; charset=utf-8");
  // The pages that need a store are not found rather than empty, and the page leaves out the
  // summary element, so its script has nothing to fetch again.
  EXPECT_EQ(Get(live.Port(), "/api/records").status, 404);
  EXPECT_EQ(Get(live.Port(), "/downloads").status, 404);
  EXPECT_EQ(Get(live.Port(), "/fragments/summary").status, 404);
  EXPECT_EQ(page.body.find("id=\"summary\""), std::string::npos);
  EXPECT_EQ(Get(live.Port(), "/healthz").status, 200);
  const webtest::HttpAnswer metrics = Get(live.Port(), "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find("orvik_port_state{device=\"/dev/ttyUSB1\",state=\"empty\"} 1"), std::string::npos);
  // Store metrics are left out altogether without a store, not reported as 0.
  EXPECT_EQ(metrics.body.find("orvik_records_stored_total"), std::string::npos);
}

TEST(LiveSite, WithAStoreThePagesAreTheStoresAndTheMetricsAddThePorts) {
  Live live(8, std::chrono::seconds(15), /*withStore=*/true);
  live.status->Publish(StatusOf(json::array({Port("/dev/ttyUSB0", "downloading")})));
  const webtest::HttpAnswer page = Get(live.Port(), "/");
  EXPECT_NE(page.body.find("id=\"cradles\""), std::string::npos);
  EXPECT_NE(page.body.find("id=\"per-hour\""), std::string::npos);
  EXPECT_EQ(Get(live.Port(), "/api/records").status, 200);
  // The summary the live page fetches again is the very part of the page
  // below the cradles, one element the page replaces whole.
  const webtest::HttpAnswer summary = Get(live.Port(), "/fragments/summary");
  EXPECT_EQ(summary.status, 200);
  EXPECT_EQ(summary.Header("content-type"), "text/html; charset=utf-8");
  // rfind with position 0 can match at the start alone, so this asks whether the fragment begins
  // with the summary element.
  EXPECT_EQ(summary.body.rfind("<div id=\"summary\">", 0), 0u) << summary.body;
  // The fragment has to stand in the page byte for byte between the end of the cradles' section
  // and the end of main; otherwise replacing the element would change the page's layout.
  EXPECT_NE(page.body.find("</section>" + summary.body + "</main>"), std::string::npos) << page.body;
  const std::string metrics = Get(live.Port(), "/metrics").body;
  EXPECT_NE(metrics.find("orvik_records_stored_total "), std::string::npos);
  EXPECT_NE(metrics.find("orvik_port_state{device=\"/dev/ttyUSB0\",state=\"downloading\"} 1"), std::string::npos);
}

TEST(PortTile, AStatusEntryIsShownAsAPersonReadsIt) {
  // A last_download entry; a test adds "meaning" itself where a failure has one.
  const auto last = [](const char* outcome, int records) {
    return json{{"at", "2026-12-25T10:00:02"}, {"outcome", outcome}, {"records", records}, {"already_held", 0}};
  };
  struct Case {
    json port;
    std::string state, label, reader, progress, last;
  };
  // One record, to check the singular "1 record so far"; startedOnly has 0 and takes the plural.
  json downloading = Port("d", "downloading");
  downloading["percentage"] = 61;
  downloading["records_so_far"] = 1;
  downloading["reader_id"] = 7;
  json startedOnly = Port("d", "downloading");
  // A percentage that is null, unlike one that is a number, leaves the label at plain
  // "Downloading".
  startedOnly["percentage"] = nullptr;
  startedOnly["records_so_far"] = 0;
  // A docked port takes its tile from the last download: "stored" makes it "done" and "failed"
  // makes it "failed", while with no download it stays "docked".
  json done = Port("d", "docked");
  done["last_download"] = last("stored", 12);
  done["reader_id"] = 300;
  json failed = Port("d", "docked");
  failed["last_download"] = last("failed", 0);
  failed["last_download"]["meaning"] = "the reader did not answer";
  // The same stored download on an empty cradle changes the last line but not the state, since the
  // reader it belongs to is gone.
  json goneAfterDone = Port("d", "empty");
  goneAfterDone["last_download"] = last("stored", 1);
  json attention = Port("d", "needs attention");
  attention["last_cause"] = "three failures in a row";
  attention["failures_in_a_row"] = 3;
  const std::vector<Case> cases{
      {Port("d", "empty"), "empty", "Empty", "", "", ""},
      {downloading, "downloading", "Downloading 61 %", "Reader 7", "1 record so far", ""},
      {startedOnly, "downloading", "Downloading", "", "0 records so far", ""},
      {Port("d", "docked"), "docked", "Docked", "", "", ""},
      {done, "done", "Done", "Reader 300", "", "Last download 2026-12-25T10:00:02: 12 records, stored"},
      {failed, "failed", "Failed", "", "",
       "Last download 2026-12-25T10:00:02: 0 records, failed (the reader did not answer)"},
      {goneAfterDone, "empty", "Empty", "", "", "Last download 2026-12-25T10:00:02: 1 record, stored"},
      {attention, "needs-attention", "Needs attention", "", "", ""},
      {Port("d", "waiting-for-device"), "waiting", "Waiting for the device", "", "", ""},
      {Port("d", "initializing"), "initializing", "Initializing", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port.dump());
    // Each entry is wrapped in a status of its own, so exactly one tile must come out and index 0
    // is the one under test.
    const std::vector<web::PortTile> tiles = web::PortTile::FromStatus(json{{"ports", json::array({c.port})}});
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].state, c.state);
    EXPECT_EQ(tiles[0].label, c.label);
    EXPECT_EQ(tiles[0].reader, c.reader);
    EXPECT_EQ(tiles[0].progress, c.progress);
    EXPECT_EQ(tiles[0].last, c.last);
  }
  EXPECT_EQ(web::PortTile::FromStatus(json{{"ports", json::array({attention})}})[0].problem, "three failures in a row");
  // The cause is still in the entry but the count of failures is 0; a problem is shown only while
  // the failures last, as with the 3 in a row above.
  json mended = done;
  mended["last_cause"] = "the reader did not answer";
  mended["failures_in_a_row"] = 0;
  EXPECT_EQ(web::PortTile::FromStatus(json{{"ports", json::array({mended})}})[0].problem, "")
      << "a cause of failures that are over";
  // An array, a "ports" that is no array and a plain string: each must give no tiles instead of an
  // exception.
  for (const json& notAStatus : {json::array({1}), json{{"ports", 3}}, json("text")})
    EXPECT_TRUE(web::PortTile::FromStatus(notAStatus).empty()) << notAStatus.dump();
}

// A port whose last download ended at `at` with `records` stored.
json DoneAt(const std::string& device, const std::string& at, int records) {
  json p = Port(device, "docked");
  p["last_download"] = json{{"at", at}, {"outcome", "stored"}, {"records", records}, {"already_held", 0}};
  return p;
}

// The live page in a real browser over a station's store: the summary below
// the cradles is fetched again only when a download has ended, without a
// reload, and a storm of ends from many cradles takes a fetch or two.
TEST(LiveSiteInABrowser, ADownloadsEndBringsTheSummaryUpToDateAndManyEndsTogetherTakeFewFetches) {
  if (webtest::HeadlessChromium::Program().empty())
    GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
  Live live(8, std::chrono::seconds(15), /*withStore=*/true);
  const std::vector<std::string> devices{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"};
  // Every round has its own second, from 10:00:10 for round 0 to 10:00:30 for round 20, so each
  // cradle shows a new end in each round. The device named as downloading gets no last_download;
  // an empty name matches none, and all four are docked.
  const auto statusWith = [&](int round, const std::string& downloading) {
    json ports = json::array();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const std::string at = "2026-12-25T10:00:" + std::to_string(10 + round);
      ports.push_back(devices[i] == downloading ? Port(devices[i], "downloading") : DoneAt(devices[i], at, 1));
    }
    return StatusOf(ports);
  };
  // Round 0 is there before the page opens, so its downloads are the starting point and not new
  // ends.
  live.status->Publish(statusWith(0, ""));
  const std::string page = "http://127.0.0.1:" + std::to_string(live.Port()) + "/";
  webtest::HeadlessChromium browser(page);
  ASSERT_TRUE(browser.Ready()) << browser.Error();
  // Checks first, then every 50 ms until the time is up; the page changes by its own timers and
  // gives the test no signal to wait on.
  const auto until = [](const std::function<bool()>& check, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!check()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  };
  // Reads all the values in one evaluation so that they belong to the same moment. A failed
  // evaluation gives an empty object, and the callers' value(key, "") then falls back to "", which
  // lets until try again.
  const auto seen = [&] {
    const std::optional<json> v = browser.Evaluate(
        "(function () { var t = document.getElementById('records-total');"
        " var first = document.querySelector('#latest tbody tr');"
        " return {total: t ? t.textContent : '', first: first ? first.children[1].textContent : '',"
        " live: document.getElementById('live').textContent, mark: window.orvikMark || ''}; })()");
    return v && v->is_object() ? *v : json::object();
  };
  // The stream must be connected before anything is published, or a change could reach the page as
  // its first state rather than as an event.
  ASSERT_TRUE(until([&] { return seen().value("live", "") == "Updated as it happens."; }, 10000)) << seen();
  // A property of window is lost when the page loads again, so finding it at the end proves there
  // was no reload. The closing "true" gives the expression a simple value to return.
  ASSERT_TRUE(browser.Evaluate("window.orvikMark = 'kept'; true"));
  const std::string before = seen().value("total", "");
  ASSERT_FALSE(before.empty());

  // A download stored while the page is open; statuses that only show
  // progress fetch nothing.
  auto writer = store::Database::Open(live.dir.File("station.db"));
  ASSERT_TRUE(Succeeded(writer));
  auto sink = (*writer)->StartDownload({399, "/dev/ttyUSB3", "north"});
  ASSERT_TRUE(Succeeded(sink));
  const std::string now = webtest::LocalStamp(std::time(nullptr), 0);
  // The stamp is cut into a date of 10 characters and, after the one separator, the time.
  ASSERT_TRUE(Succeeded((*sink)->Write({0, now.substr(0, 10), now.substr(11), "", "", "", now, std::nullopt})));
  ASSERT_TRUE(Succeeded((*sink)->Write({1, now.substr(0, 10), now.substr(11), "NEW-1", "", "", now, std::nullopt})));
  ASSERT_TRUE(Succeeded((*sink)->Finish({store::Outcome::Complete, 0, true})));
  for (int i = 0; i < 5; ++i) {
    // Round 0 again, so the three docked cradles keep the times the page already knows; only the
    // fourth, index 3, changes, with a growing record count.
    json downloading = json::parse(statusWith(0, "/dev/ttyUSB3"));
    downloading["ports"][3]["records_so_far"] = i;
    live.status->Publish(downloading.dump());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // Loading the page takes the summary from the page itself, so the count is still exactly 0 until
  // a download ends. The pause before gives a fetch that was put off the time to show.
  EXPECT_EQ(live.summaryFetches, 0) << "a status that ended no download fetched the summary";
  // The store already holds the new record; the old total shows that the page has not looked.
  EXPECT_EQ(seen().value("total", ""), before);

  // Twenty ends on four cradles within a second.
  for (int round = 1; round <= 20; ++round) {
    live.status->Publish(statusWith(round, ""));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Two entries were written, with numbers 0 and 1, but the total is expected to rise by one; the
  // chart below likewise counts 1 for reader 399.
  const std::string after = std::to_string(std::stoll(before) + 1);
  EXPECT_TRUE(until([&] { return seen().value("total", "") == after && seen().value("first", "") == "399"; }, 10000))
      << seen();
  // Without this pause the upper bound would be checked too early, before late fetches were
  // counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // any fetch still to come
  EXPECT_GE(live.summaryFetches, 1);
  // Few rather than exactly one: how the ends fall into fetches depends on timing, but one fetch
  // per round would make 20.
  EXPECT_LE(live.summaryFetches, 3) << "the summary was fetched at every end";
  EXPECT_EQ(seen().value("mark", ""), "kept") << "the page was loaded again";
  // The chart is part of the summary as well, so its text shows that the whole element was
  // replaced and not just the total.
  const std::optional<json> chart = browser.Evaluate("document.querySelector('#per-hour svg').textContent");
  ASSERT_TRUE(chart && chart->is_string());
  EXPECT_NE(chart->get<std::string>().find("reader 399: 1"), std::string::npos) << *chart;
}

TEST(HttpFetch, GetsAPageOfOurServerWithOrWithoutItsToken) {
  Live open;
  open.status->Publish(StatusOf(json::array({Port("/dev/ttyUSB0", "empty")})));
  const std::string base = "http://127.0.0.1:" + std::to_string(open.Port());
  Result<web::FetchedPage> page = web::HttpFetch(base + "/api/status", std::nullopt);
  ASSERT_TRUE(Succeeded(page));
  EXPECT_EQ(page->status, 200);
  // Compared with what the status object holds, so the body must have come through the fetch
  // complete and unchanged.
  EXPECT_EQ(page->body, open.status->StatusJson());
  page = web::HttpFetch("http://localhost:" + std::to_string(open.Port()) + "/nothing", std::nullopt);
  ASSERT_TRUE(Succeeded(page));
  // A 404 is a successful fetch: a Result fails when no proper answer came, and the status is left
  // to the caller.
  EXPECT_EQ(page->status, 404);

  // Put together by hand because Live starts its server without a token. The server comes last, so
  // it is destroyed before the site and status its handler refers to.
  auto feed = std::make_shared<web::LiveFeed>();
  web::StationStatus status(kStates, feed);
  status.Publish(StatusOf(json::array()));
  web::StationSite site(nullptr, status, [] { return std::time(nullptr); });
  auto server = web::HttpServer::Start(*web::ListenAddress::Parse("127.0.0.1:0"),
                                       web::AccessToken("0123456789abcdef-token"),
                                       [&site](const web::HttpRequest& r) { return site.Handle(r); });
  ASSERT_TRUE(Succeeded(server));
  const std::string guarded = "http://127.0.0.1:" + std::to_string((*server)->Port()) + "/api/status";
  // The same URL with and without the token, so nothing but the token can make the difference
  // between 401 and 200.
  EXPECT_EQ(web::HttpFetch(guarded, std::nullopt)->status, 401);
  EXPECT_EQ(web::HttpFetch(guarded, std::string("0123456789abcdef-token"))->status, 200);
}

TEST(HttpFetch, ABadUrlASilentServerAndAnAnswerTooLongAreFailuresWithinTheirBounds) {
  struct Case {
    std::string url;
    std::string said;
  };
  // Each URL breaks one rule, and said is the part of the failure's text that names it, so a URL
  // refused for another reason does not pass.
  const std::vector<Case> cases{
      {"https://127.0.0.1:1/", "not an http:// URL"},
      {"http://user@127.0.0.1:80/", "names no host"},
      {"http://127.0.0.1:99999/", "no port 1 to 65535"},
      {"http://[::1/", "closing ]"},
      {"http://127.0.0.1:80/a b", "space or control character"},
  };
  for (const Case& c : cases) EXPECT_TRUE(FailedWith(web::HttpFetch(c.url, std::nullopt), c.said)) << c.url;

  // A server that takes the connection and never answers.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 from the initializer, so bind picks a free one, which getsockname reads back
  // for the URL.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // accept is not called: the system completes connections in the listen queue by itself, so the
  // client connects, sends and then waits for an answer in vain.
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t size = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
  const std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/api/status";
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(FailedWith(web::HttpFetch(silent, std::nullopt, {std::chrono::milliseconds(300)}), "within 300 ms"));
  // Well above the 300 ms limit, to allow for a slow machine, yet low enough to catch a fetch that
  // ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  close(listener);

  Live live;
  // The device name alone takes 4000 bytes, so the status is certain to pass the limit of 1000
  // given below, while 5 seconds leave the time limit out of play.
  live.status->Publish(StatusOf(json::array({Port(std::string(4000, 'x'), "empty")})));
  const std::string base = "http://127.0.0.1:" + std::to_string(live.Port());
  EXPECT_TRUE(FailedWith(web::HttpFetch(base + "/api/status", std::nullopt, {std::chrono::seconds(5), 1000}),
                         "longer than 1000 bytes"));
}

}  // namespace
