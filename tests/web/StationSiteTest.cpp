// The station's site served in process over a store the store's own rules
// filled: the API's filters and cursor paging against the rows the fixture
// stored (on a real SQLite file and a real PostgreSQL server), exports that
// run over many pages, the charts' counts, pages that show markup as text,
// and what the server refuses before the site sees a request: methods,
// bodies, foreign Host names, too many headers or connections, idle
// connections, a missing or wrong token.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "store/Database.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TempDir.h"
#include "tests/web/HttpClient.h"
#include "tests/web/StationFixture.h"
#include "web/HttpServer.h"
#include "web/StationSite.h"

namespace {

using nlohmann::json;
using webtest::FixtureRecord;
using webtest::Get;

// A store filled by the fixture and the site served over it on a free
// loopback port.
class Station {
 public:
  Result<void> Open(const std::string& target, int bulk = 0, std::optional<web::AccessToken> token = std::nullopt,
                    web::HttpServer::Limits limits = {}) {
    now = std::time(nullptr);
    {
      Result<std::unique_ptr<store::Database>> writer = store::Database::Open(target);
      if (!writer) return Failure{writer.Error()};
      Result<webtest::StationFixture> filled = webtest::FillStation(**writer, now, bulk);
      if (!filled) return Failure{filled.Error()};
      fixture = std::move(*filled);
    }
    Result<std::unique_ptr<store::Database>> reader = store::Database::Open(target, store::Access::ReadOnly);
    if (!reader) return Failure{reader.Error()};
    link = std::make_unique<web::StoreLink>(
        std::move(*reader), [target] { return store::Database::Open(target, store::Access::ReadOnly); },
        [this](const std::string& news) { said.push_back(news); });
    site = std::make_unique<web::StationSite>(*link, [this] { return now; });
    Result<web::ListenAddress> address = web::ListenAddress::Parse("127.0.0.1:0");
    Result<std::unique_ptr<web::HttpServer>> started = web::HttpServer::Start(
        *address, std::move(token), [this](const web::HttpRequest& r) { return site->Handle(r); }, limits);
    if (!started) return Failure{started.Error()};
    server = std::move(*started);
    return {};
  }
  std::uint16_t Port() const { return server->Port(); }

  json GetJson(const std::string& target) {
    const webtest::HttpAnswer a = Get(Port(), target);
    EXPECT_EQ(a.status, 200) << target << ": " << a.body;
    EXPECT_EQ(a.Header("content-type"), "application/json");
    return json::parse(a.body, nullptr, false);
  }

  // Every record of the filter, walking the API's pages of `limit`.
  std::vector<std::string> AllRecords(const std::string& filter, int limit, int* pages = nullptr) {
    std::vector<std::string> data;
    std::string after;
    for (int page = 1; page < 1000; ++page) {
      std::string target = "/api/records?limit=" + std::to_string(limit) + (filter.empty() ? "" : "&" + filter);
      if (!after.empty()) target += "&after=" + after;
      const json j = GetJson(target);
      if (!j.is_object()) break;
      for (const json& r : j["records"]) data.push_back(r["record"].get<std::string>());
      if (pages) *pages = page;
      if (j["next"].is_null()) break;
      after = j["next"].get<std::string>();
    }
    return data;
  }

  std::vector<std::string> Expected(const std::function<bool(const FixtureRecord&)>& keep) const {
    std::vector<std::string> out;
    for (const FixtureRecord& r : fixture.records)
      if (keep(r)) out.push_back(r.data);
    return out;
  }

  std::time_t now = 0;
  webtest::StationFixture fixture;
  std::vector<std::string> said;
  std::unique_ptr<web::StoreLink> link;
  std::unique_ptr<web::StationSite> site;
  std::unique_ptr<web::HttpServer> server;
};

// Each query test runs over SQLite and over PostgreSQL.
class StationQueriesOn : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      target = dir.File("station.db");
    } else {
      postgres = std::make_unique<PostgresServer>();
      if (postgres->BinDir().empty()) GTEST_SKIP() << postgres->Error();
      ASSERT_TRUE(postgres->Running()) << postgres->Error();
      ASSERT_TRUE(Succeeded(postgres->CreateDatabase("station")));
      setenv("PGPASSWORD", PostgresServer::kPassword, 1);
      target = postgres->Uri("station");
    }
  }
  TempDir dir;
  std::unique_ptr<PostgresServer> postgres;
  std::string target;
  Station station;
};

INSTANTIATE_TEST_SUITE_P(Stores, StationQueriesOn, ::testing::Values("sqlite", "postgresql"));

TEST_P(StationQueriesOn, EachFilterReturnsItsRecordsOverEveryPageOnce) {
  ASSERT_TRUE(Succeeded(station.Open(target)));
  const std::string recent = webtest::LocalStamp(station.now, 5400);
  const std::string older = webtest::LocalStamp(station.now, 86400);
  struct Case {
    std::string filter;
    std::function<bool(const FixtureRecord&)> keep;
  };
  const std::vector<Case> cases{
      {"", [](const FixtureRecord&) { return true; }},
      {"reader=300", [](const FixtureRecord& r) { return r.reader == 300; }},
      {"reader=302", [](const FixtureRecord&) { return false; }},
      {"device=%2Fdev%2FttyUSB1", [](const FixtureRecord& r) { return r.device == "/dev/ttyUSB1"; }},
      {"download=3", [](const FixtureRecord& r) { return r.download == 3; }},
      {"station=south", [](const FixtureRecord& r) { return r.station == "south"; }},
      {"station=south&reader=300", [](const FixtureRecord& r) { return r.station == "south" && r.reader == 300; }},
      {"text=onerror", [](const FixtureRecord& r) { return r.data.find("onerror") != std::string::npos; }},
      {"text=%3C", [](const FixtureRecord& r) { return r.data.find('<') != std::string::npos; }},
      {"text=item", [](const FixtureRecord&) { return false; }},  // exact case
      {"text=%25", [](const FixtureRecord&) { return false; }},   // no wildcard
      {"since=" + recent, [&](const FixtureRecord& r) { return r.timestamp >= recent; }},
      {"until=" + older, [&](const FixtureRecord& r) { return r.timestamp < older; }},
      {"reader=300&device=%2Fdev%2FttyUSB1&since=" + recent,
       [&](const FixtureRecord& r) { return r.reader == 300 && r.device == "/dev/ttyUSB1" && r.timestamp >= recent; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const std::vector<std::string> expected = station.Expected(c.keep);
    int pages = 0;
    EXPECT_EQ(station.AllRecords(c.filter, 3, &pages), expected);
    EXPECT_EQ(pages, expected.empty() ? 1 : static_cast<int>((expected.size() + 2) / 3));
    EXPECT_EQ(station.AllRecords(c.filter, 1000), expected);
  }
  // The columns of one record, as the export has them and more.
  const json one = station.GetJson("/api/records?text=onerror");
  ASSERT_EQ(one["records"].size(), 1u);
  const json& r = one["records"][0];
  const FixtureRecord& f = station.fixture.records[4];
  EXPECT_EQ(r["record"], station.fixture.markup);
  EXPECT_EQ(r["reader"], 301);
  EXPECT_EQ(r["device"], "/dev/ttyUSB1");
  EXPECT_EQ(r["station"], "south");
  EXPECT_EQ(r["download"], 2);
  EXPECT_EQ(r["position"], 1);
  EXPECT_EQ(r["type"], 1);
  EXPECT_EQ(r["date"], f.timestamp.substr(0, 10));
  EXPECT_EQ(r["time"], f.timestamp.substr(11));
  EXPECT_EQ(r["timestamp"], f.timestamp);
}

TEST_P(StationQueriesOn, DownloadsArePagedNewestFirstAndReadersCounted) {
  ASSERT_TRUE(Succeeded(station.Open(target)));
  std::vector<std::int64_t> ids;
  std::vector<std::string> outcomes;
  std::string before;
  for (int page = 0; page < 10; ++page) {
    const json j = station.GetJson("/api/downloads?limit=3" + (before.empty() ? "" : "&before=" + before));
    for (const json& d : j["downloads"]) {
      ids.push_back(d["id"]);
      outcomes.push_back(d["outcome"]);
    }
    if (j["next"].is_null()) break;
    before = std::to_string(j["next"].get<std::int64_t>());
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 3, 2, 1}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"running", "failed", "complete", "complete"}));

  const json readers = station.GetJson("/api/readers")["readers"];
  ASSERT_EQ(readers.size(), 3u);
  struct Want {
    int reader, downloads, complete, failed, records;
    const char* lastDevice;
    const char* lastOutcome;
  };
  const Want want[] = {{300, 2, 1, 1, 6, "/dev/ttyUSB1", "failed"},
                       {301, 1, 1, 0, 4, "/dev/ttyUSB1", "complete"},
                       {302, 1, 0, 0, 0, "/dev/ttyUSB0", "running"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].reader);
    EXPECT_EQ(readers[i]["reader"], want[i].reader);
    EXPECT_EQ(readers[i]["downloads"], want[i].downloads);
    EXPECT_EQ(readers[i]["complete"], want[i].complete);
    EXPECT_EQ(readers[i]["failed"], want[i].failed);
    EXPECT_EQ(readers[i]["records"], want[i].records);
    EXPECT_EQ(readers[i]["last_device"], want[i].lastDevice);
    EXPECT_EQ(readers[i]["last_outcome"], want[i].lastOutcome);
  }
}

// 1200 records in one store: the export reads it over three pages, its
// clock row once, every record once and in order.
TEST_P(StationQueriesOn, AnExportStreamsEveryRecordOnceOverManyPages) {
  ASSERT_TRUE(Succeeded(station.Open(target, /*bulk=*/1200)));
  const webtest::HttpAnswer csv = Get(station.Port(), "/export.csv");
  ASSERT_EQ(csv.status, 200);
  EXPECT_EQ(csv.Header("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(csv.Header("transfer-encoding"), "chunked");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < csv.body.size();) {
    const std::size_t end = csv.body.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a row without its CR LF";
    lines.push_back(csv.body.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "type,date,time,record,download,reader,device,station,position");
  std::vector<std::string> records;
  int clocks = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind("0,", 0) == 0) ++clocks;
    else records.push_back(lines[i]);
  }
  EXPECT_EQ(clocks, 4);  // the stores of readers 300 (two), 301 and 303
  ASSERT_EQ(records.size(), station.fixture.records.size());
  std::int64_t position = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const FixtureRecord& f = station.fixture.records[i];
    // Each download of the fixture is a store of its own.
    position = i > 0 && station.fixture.records[i - 1].download == f.download ? position + 1 : 1;
    const std::string data = f.data.find_first_of(",\"") == std::string::npos ? f.data : "\"a,b\"\"c\"";
    ASSERT_EQ(records[i], "1," + f.timestamp.substr(0, 10) + "," + f.timestamp.substr(11) + "," + data + "," +
                              std::to_string(f.download) + "," + std::to_string(f.reader) + "," + f.device + "," +
                              f.station + "," + std::to_string(position))
        << i;
  }
  const webtest::HttpAnswer lines_ = Get(station.Port(), "/export.json?reader=303");
  ASSERT_EQ(lines_.status, 200);
  std::size_t rows = 0;
  for (char c : lines_.body) rows += c == '\n';
  EXPECT_EQ(rows, 1201u);  // the clock row and 1200 records
}

// A PostgreSQL server that dies under the site: every request is answered
// at once with 503 and why, none hangs, and the loss is told once.
TEST(StationServer, AStoreThatIsGoneIsAnswered503AtOnce) {
  PostgresServer postgres;
  if (postgres.BinDir().empty()) GTEST_SKIP() << postgres.Error();
  ASSERT_TRUE(postgres.Running()) << postgres.Error();
  ASSERT_TRUE(Succeeded(postgres.CreateDatabase("station")));
  setenv("PGPASSWORD", PostgresServer::kPassword, 1);
  Station station;
  ASSERT_TRUE(Succeeded(station.Open(postgres.Uri("station"))));
  ASSERT_EQ(Get(station.Port(), "/healthz").status, 200);
  postgres.Kill();
  for (const std::string target : {"/healthz", "/api/records", "/", "/records", "/metrics", "/healthz"}) {
    SCOPED_TRACE(target);
    const auto started = std::chrono::steady_clock::now();
    const webtest::HttpAnswer a = Get(station.Port(), target);
    EXPECT_EQ(a.status, 503) << a.body;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    if (target == "/api/records") {
      EXPECT_TRUE(json::parse(a.body, nullptr, false).contains("error")) << a.body;
    }
  }
  EXPECT_EQ(Get(station.Port(), "/assets/station.css").status, 200);
  ASSERT_FALSE(station.said.empty());
  EXPECT_NE(station.said[0].find("is lost; opening it again"), std::string::npos);
  EXPECT_EQ(station.said.size(), 1u);
}

TEST(StationPages, ShowMarkupFromRecordsAndRequestsAsText) {
  TempDir dir;
  Station station;
  ASSERT_TRUE(Succeeded(station.Open(dir.File("station.db"))));
  const webtest::HttpAnswer page = Get(station.Port(), "/records?reader=301");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<td class=\"record\">&lt;img src=x onerror=alert(1)&gt;</td>"), std::string::npos);
  EXPECT_NE(page.body.find("&lt;script&gt;document.title=&#39;ran&#39;&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page.body.find("<img"), std::string::npos);
  EXPECT_EQ(page.body.find("<script"), std::string::npos);

  // A filter's own text comes back in the form and the links, escaped.
  const webtest::HttpAnswer echoed = Get(station.Port(), "/records?text=%22%3E%3Cscript%3Ex%3C%2Fscript%3E");
  ASSERT_EQ(echoed.status, 200);
  EXPECT_NE(echoed.body.find("value=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""), std::string::npos);
  EXPECT_NE(echoed.body.find("href=\"/export.csv?text=%22%3E%3Cscript%3Ex%3C%2Fscript%3E\""), std::string::npos);
  EXPECT_EQ(echoed.body.find("<script"), std::string::npos);

  const webtest::HttpAnswer bad = Get(station.Port(), "/records?since=%3Cb%3E");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("since must be a date"), std::string::npos);
  EXPECT_EQ(bad.body.find("<b>"), std::string::npos);
}

TEST(StationPages, RecordsArePagedNewestFirstByCursor) {
  TempDir dir;
  Station station;
  ASSERT_TRUE(Succeeded(station.Open(dir.File("station.db"), /*bulk=*/250)));
  std::set<std::string> seen;
  std::string next = "/records?reader=303";
  int pages = 0;
  while (!next.empty() && pages < 10) {
    const webtest::HttpAnswer page = Get(station.Port(), next);
    ASSERT_EQ(page.status, 200) << next;
    ++pages;
    std::size_t rows = 0;
    for (std::size_t at = page.body.find("BULK-"); at != std::string::npos; at = page.body.find("BULK-", at + 1)) {
      const std::string name = page.body.substr(at, page.body.find('<', at) - at);
      EXPECT_TRUE(seen.insert(name).second) << name << " shown twice";
      if (rows++ == 0 && pages == 1) {
        EXPECT_EQ(name, "BULK-249");  // the newest first
      }
    }
    EXPECT_LE(rows, 100u);
    const std::size_t link = page.body.find("rel=\"next\" href=\"");
    next = link == std::string::npos ? "" : page.body.substr(link + 17, page.body.find('"', link + 17) - link - 17);
    for (std::size_t amp; (amp = next.find("&amp;")) != std::string::npos;) next.replace(amp, 5, "&");
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(seen.size(), 250u);
}

// The bars of the station's charts count the records stamped in their hour
// or day, each reader's apart, as the fixture stamped them relative to now.
TEST(StationPages, TheChartsCountTheRecordsOfTheirPeriods) {
  TempDir dir;
  Station station;
  ASSERT_TRUE(Succeeded(station.Open(dir.File("station.db"))));
  const webtest::HttpAnswer page = Get(station.Port(), "/");
  ASSERT_EQ(page.status, 200);
  // Each bar's period and total, and its parts by reader.
  struct Bar {
    std::string period;
    int total = 0;
    std::map<std::int64_t, int> readers;
  };
  const auto barsIn = [&](const std::string& section) {
    const std::size_t from = page.body.find("<section id=\"" + section + "\">");
    const std::size_t to = page.body.find("</section>", from);
    std::vector<Bar> bars;
    const std::regex bar("<g class=\"bar\"><title>([^:]+): ([0-9]+)</title>");
    const std::regex part("<title>[^,<]+, reader ([0-9]+): ([0-9]+)</title>");
    const std::string svg = page.body.substr(from, to - from);
    for (std::size_t at = svg.find("<g class=\"bar\">"); at != std::string::npos;
         at = svg.find("<g class=\"bar\">", at + 1)) {
      const std::string g = svg.substr(at, svg.find("</g>", at) - at);
      std::smatch m;
      if (!std::regex_search(g, m, bar)) continue;
      Bar b{m[1], std::stoi(m[2]), {}};
      for (auto it = std::sregex_iterator(g.begin(), g.end(), part); it != std::sregex_iterator(); ++it)
        b.readers[std::stoll((*it)[1])] = std::stoi((*it)[2]);
      bars.push_back(std::move(b));
    }
    return bars;
  };
  const auto expect = [&](const std::vector<Bar>& bars, std::size_t prefix) {
    int total = 0;
    for (const Bar& b : bars) {
      std::map<std::int64_t, int> want;
      for (const FixtureRecord& r : station.fixture.records)
        if (r.timestamp.compare(0, prefix, b.period) == 0) ++want[r.reader];
      int sum = 0;
      for (const auto& [reader, n] : want) sum += n;
      EXPECT_EQ(b.total, sum) << b.period;
      EXPECT_EQ(b.readers, want) << b.period;
      total += b.total;
    }
    return total;
  };
  const auto hours = barsIn("per-hour");
  const auto days = barsIn("per-day");
  ASSERT_GE(hours.size(), 23u);  // 24, one fewer across a change of the clocks
  ASSERT_GE(days.size(), 30u);
  EXPECT_EQ(hours.back().period, webtest::LocalStamp(station.now, 0).substr(0, 13));
  EXPECT_EQ(days.back().period, webtest::LocalStamp(station.now, 0).substr(0, 10));
  EXPECT_EQ(expect(hours, 13), 7);  // readers 300 (six) and 301's of five hours ago
  EXPECT_EQ(expect(days, 10), 10);
}

TEST(StationServer, EveryAnswerCarriesTheSecurityHeaders) {
  TempDir dir;
  Station station;
  ASSERT_TRUE(Succeeded(station.Open(dir.File("station.db"))));
  for (const std::string target : {"/", "/records?text=x", "/downloads", "/readers", "/api/records", "/api/readers",
                                   "/metrics", "/healthz", "/export.json", "/assets/station.css", "/nothing-here",
                                   "/api/records?limit=0"}) {
    SCOPED_TRACE(target);
    const webtest::HttpAnswer a = Get(station.Port(), target);
    EXPECT_NE(a.status, 0);
    EXPECT_EQ(a.Header("content-security-policy"),
              "default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'self'; img-src 'self'; "
              "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    EXPECT_EQ(a.Header("x-content-type-options"), "nosniff");
  }
  EXPECT_EQ(Get(station.Port(), "/nothing-here").status, 404);
  EXPECT_EQ(Get(station.Port(), "/healthz").body, "ok\n");
}

TEST(StationServer, RefusesWhatAReadOnlySiteNeverTakes) {
  TempDir dir;
  Station station;
  ASSERT_TRUE(Succeeded(station.Open(dir.File("station.db"))));
  const std::uint16_t port = station.Port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
  std::string manyHeaders = "GET / HTTP/1.1\r\n" + host;
  for (int i = 0; i < 70; ++i) manyHeaders += "\r\nX-Filler-" + std::to_string(i) + ": x";
  struct Case {
    std::string what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases{
      {"POST", "POST /api/records HTTP/1.1\r\n" + host, 405},
      {"DELETE", "DELETE /api/downloads HTTP/1.1\r\n" + host, 405},
      {"a body", "GET /api/records HTTP/1.1\r\n" + host + "\r\nContent-Length: 5\r\n\r\nhello", 413},
      {"a foreign Host", "GET /api/records HTTP/1.1\r\nHost: station.attacker.example", 421},
      {"a foreign Host with a port", "GET / HTTP/1.1\r\nHost: 10.0.0.5:" + std::to_string(port), 421},
      {"too many headers", manyHeaders, 431},
      {"a huge header", "GET / HTTP/1.1\r\n" + host + "\r\nX-Big: " + std::string(40000, 'x'), 431},
      {"a huge address", "GET /records?text=" + std::string(40000, 'x') + " HTTP/1.1\r\n" + host, 414},
      {"localhost", "GET /healthz HTTP/1.1\r\nHost: localhost:" + std::to_string(port), 200},
      {"[::1]", "GET /healthz HTTP/1.1\r\nHost: [::1]:" + std::to_string(port), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(webtest::Exchange(port, c.request + "\r\nConnection: close").status, c.status);
  }
  // The site still answers after all of them.
  EXPECT_EQ(Get(port, "/healthz").status, 200);
}

TEST(StationServer, WithATokenEveryRequestMustCarryIt) {
  TempDir dir;
  Station station;
  ASSERT_TRUE(Succeeded(station.Open(dir.File("station.db"), 0, web::AccessToken("station-token-5Jq8wE2x"))));
  for (const std::string target : {"/", "/api/records", "/metrics", "/healthz", "/nothing-here"}) {
    SCOPED_TRACE(target);
    const webtest::HttpAnswer none = Get(station.Port(), target);
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.Header("www-authenticate"), "Bearer realm=\"orvik\"");
    EXPECT_EQ(none.body.find("ITEM"), std::string::npos);
    EXPECT_EQ(Get(station.Port(), target, {"Authorization: Bearer station-token-5Jq8wE2"}).status, 401);
    EXPECT_EQ(Get(station.Port(), target, {"Authorization: Basic c3RhdGlvbi10b2tlbg=="}).status, 401);
  }
  EXPECT_EQ(Get(station.Port(), "/api/records", {"Authorization: Bearer station-token-5Jq8wE2x"}).status, 200);
  // Without the token, nothing else is said: not which methods there are.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(station.Port());
  EXPECT_EQ(webtest::Exchange(station.Port(), "POST /api/records HTTP/1.1\r\n" + host + "\r\nConnection: close").status,
            401);
  EXPECT_EQ(webtest::Exchange(station.Port(), "POST /api/records HTTP/1.1\r\n" + host +
                                                  "\r\nAuthorization: Bearer station-token-5Jq8wE2x\r\nConnection: close")
                .status,
            405);
}

TEST(StationServer, ListensBeyondThisMachineOnlyWithAToken) {
  for (const std::string where : {"0.0.0.0:0", "[::]:0", "192.0.2.1:0"}) {
    SCOPED_TRACE(where);
    const Result<web::ListenAddress> address = web::ListenAddress::Parse(where);
    ASSERT_TRUE(Succeeded(address));
    EXPECT_TRUE(FailedWith(
        web::HttpServer::Start(*address, std::nullopt, [](const web::HttpRequest&) { return web::HttpResponse{}; }),
        "--http-token-file"));
  }
}

// A client that asks for a long export and then reads nothing holds only
// its own connection: the one thread that serves every connection goes on
// answering the others. The export (about 9 MB) is more than the sockets
// between them can hold, so the server's writes to it do stall.
TEST(StationServer, AClientThatStopsReadingStallsNoOther) {
  TempDir dir;
  const std::string path = dir.File("station.db");
  Station station;
  ASSERT_TRUE(Succeeded(station.Open(path)));
  // Many more records in the failed download's store, which is still open
  // (its reader was never reset), in one transaction.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250000)"
                         " INSERT INTO records (store, position, download, ts, date_text, time_text, data)"
                         " SELECT 3, 2 + i, 3, '2025-06-02T08:30:00', '06/02/25', '08:30:00', 'PADDING-' || i FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_close(raw);

  const int stalled = webtest::Connect(station.Port());
  ASSERT_GE(stalled, 0);
  int small = 64 * 1024;  // a window that does not hold the export
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::string request = "GET /export.csv HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(send(stalled, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  usleep(500 * 1000);  // the export has filled what the sockets hold
  for (int i = 0; i < 20; ++i) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(station.Port(), "/api/records?limit=5").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
  // Read now, it gets its whole export.
  std::string got;
  char buffer[65536];
  for (;;) {
    pollfd p{stalled, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = recv(stalled, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    if (got.size() > 7 && got.compare(got.size() - 7, 7, "\r\n0\r\n\r\n") == 0) break;  // the last chunk
  }
  close(stalled);
  EXPECT_GT(got.size(), 8u * 1000 * 1000);
  EXPECT_NE(got.find("PADDING-250000"), std::string::npos);
}

// Two connections at most: a third waits, unserved, until the idle ones
// are closed.
TEST(StationServer, BoundsConnectionsAndClosesIdleOnes) {
  TempDir dir;
  Station station;
  web::HttpServer::Limits limits;
  limits.connections = 2;
  limits.idleSeconds = 1;
  ASSERT_TRUE(Succeeded(station.Open(dir.File("station.db"), 0, std::nullopt, limits)));
  const int first = webtest::Connect(station.Port());
  const int second = webtest::Connect(station.Port());
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  usleep(200 * 1000);  // both accepted
  const int third = webtest::Connect(station.Port());
  ASSERT_GE(third, 0);
  const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(send(third, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  pollfd waiting{third, POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 500), 0) << "a third connection was served beside two";
  EXPECT_TRUE(webtest::ClosedByServer(first, 4000));
  EXPECT_TRUE(webtest::ClosedByServer(second, 4000));
  pollfd served{third, POLLIN, 0};
  ASSERT_EQ(poll(&served, 1, 4000), 1);
  char answer[16] = {};
  EXPECT_GT(recv(third, answer, sizeof answer - 1, 0), 0);
  EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 200", 0), 0u) << answer;
  for (int fd : {first, second, third}) close(fd);
}

}  // namespace
