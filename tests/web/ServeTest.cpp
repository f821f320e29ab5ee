// `orvik serve` as a user runs it: refused at start when it would listen
// beyond this machine without a token; with a token, nothing without it;
// its CSV and JSON links give the very rows of `orvik export`; its metrics
// read by Prometheus's own text parser equal the database's counts; and in a
// real browser (headless Chromium, started here), a record holding markup is
// shown as that text and runs nothing, the charts are drawn and the records
// filter shows the right rows.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "store/Database.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PngImage.h"
#include "tests/support/ResultAssertions.h"
#include "tests/web/HeadlessChromium.h"
#include "tests/web/HttpClient.h"
#include "tests/web/MetricSamples.h"
#include "tests/web/StationFixture.h"

namespace {

using clitest::ChildOutput;
using clitest::ChildProgram;
using clitest::ChildSetup;
using clitest::RunOrvik;

// A station database filled by the fixture, and `orvik serve` over it.
class Serve : public ::testing::Test {
 protected:
  void SetUp() override {
    db = dir.File("station.db");
    Result<std::unique_ptr<store::Database>> writer = store::Database::Open(db);
    ASSERT_TRUE(Succeeded(writer));
    Result<webtest::StationFixture> filled = webtest::FillStation(**writer, std::time(nullptr));
    ASSERT_TRUE(Succeeded(filled));
    fixture = std::move(*filled);
  }

  // Starts the server; its port once it says where it serves, 0 when it
  // does not within 10 s.
  std::uint16_t Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{clitest::OrvikPath(), "serve", "--db", db, "--http", "127.0.0.1:0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildSetup setup;
    setup.endsWithParent = true;
    setup.err = ChildOutput::File(dir.File("serve.err"));
    server = std::make_unique<ChildProgram>(argv, setup);
    const std::regex serving("serving .* at http://127\\.0\\.0\\.1:([0-9]+)/");
    for (int i = 0; i < 200; ++i) {
      std::smatch m;
      const std::string said = clitest::ReadFile(dir.File("serve.err"));
      if (std::regex_search(said, m, serving)) return static_cast<std::uint16_t>(std::stoi(m[1]));
      if (server->HasEnded()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "orvik serve did not start: " << clitest::ReadFile(dir.File("serve.err"));
    return 0;
  }

  clitest::TempDir dir;
  std::string db;
  webtest::StationFixture fixture;
  std::unique_ptr<ChildProgram> server;
};

TEST_F(Serve, RefusesAtStartToListenBeyondThisMachineWithoutAToken) {
  const std::string shortToken = dir.Write("short-token", "abc\n");
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases{
      {{"--http", "0.0.0.0:8080"}, "orvik serve: --http 0.0.0.0:8080 lets other machines connect: give "
                                   "--http-token-file FILE"},
      {{"--http", "[::]:8080"}, "--http-token-file FILE"},
      {{"--http", "192.0.2.7:80"}, "--http-token-file FILE"},
      {{"--http", "0.0.0.0:8080", "--http-token-file", shortToken}, "at least 16 characters"},
      {{"--http", "station:8080"}, "is not an IP address"},
      {{"--http", "99999"}, "no port 0 to 65535"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"serve", "--db", db};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[4]);
    const clitest::RunResult r = RunOrvik(args, 10000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("serving"), std::string::npos);
  }
  const clitest::RunResult missing = RunOrvik({"serve", "--db", dir.File("none.db"), "--http", "0"}, 10000);
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.db"))) << "a database that is only read was created";
}

TEST_F(Serve, WithATokenFileEveryRequestWithoutTheTokenGets401) {
  const std::string token = dir.Write("token", "9f1c0d7e-station-token-a41b\n");
  const std::uint16_t port = Start({"--http-token-file", token});
  ASSERT_NE(port, 0);
  EXPECT_NE(clitest::ReadFile(dir.File("serve.err")).find("(each request needs the token)"), std::string::npos);
  for (const std::string target : {"/", "/api/records", "/export.csv", "/metrics", "/healthz"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(webtest::Get(port, target).status, 401);
    EXPECT_EQ(webtest::Get(port, target, {"Authorization: Bearer 9f1c0d7e-station-token-a41"}).status, 401);
    EXPECT_EQ(webtest::Get(port, target, {"Authorization: Bearer 9f1c0d7e-station-token-a41b"}).status, 200);
  }
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->Finish(10000));
  EXPECT_EQ(server->Status(), 0);
  EXPECT_NE(clitest::ReadFile(dir.File("serve.err")).find("orvik serve: stopped (SIGTERM)"), std::string::npos);
}

TEST_F(Serve, ItsExportLinksGiveTheRowsOfOrvikExport) {
  const std::uint16_t port = Start();
  ASSERT_NE(port, 0);
  const std::string since = fixture.records[6].timestamp;
  struct Case {
    std::string query;
    std::vector<std::string> flags;
  };
  const std::vector<Case> cases{
      {"", {}}, {"reader=300", {"--reader", "300"}}, {"download=2", {"--download", "2"}},
      {"since=" + since, {"--since", since}}, {"reader=302", {"--reader", "302"}},
  };
  for (const Case& c : cases) {
    for (const std::string format : {"csv", "json"}) {
      SCOPED_TRACE(c.query + " " + format);
      std::vector<std::string> args{"export", "--db", db, "--format", format};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      const clitest::RunResult exported = RunOrvik(args, 10000);
      ASSERT_EQ(exported.status, 0) << exported.err;
      const webtest::HttpAnswer served =
          webtest::Get(port, "/export." + format + (c.query.empty() ? "" : "?" + c.query));
      ASSERT_EQ(served.status, 200);
      EXPECT_EQ(served.body, exported.out);
    }
  }
}

TEST_F(Serve, ADownloadNamesTheReaderByTheIdItReportedAndTheOneSentBeside) {
  {
    Result<std::unique_ptr<store::Database>> writer = store::Database::Open(db);
    ASSERT_TRUE(Succeeded(writer));
    ASSERT_TRUE(Succeeded((*writer)->Connection().Run("UPDATE downloads SET reported_reader_id = 310 WHERE id = 2", {},
                                                      nullptr)));
  }
  const std::uint16_t port = Start();
  ASSERT_NE(port, 0);
  const webtest::HttpAnswer answer = webtest::Get(port, "/api/downloads");
  ASSERT_EQ(answer.status, 200);
  const nlohmann::json page = nlohmann::json::parse(answer.body);
  bool seen = false;
  for (const nlohmann::json& d : page["downloads"]) {
    if (d["id"] == 2) {
      seen = true;
      EXPECT_EQ(d["reader"], 310);
      EXPECT_NE(d["reader_sent"], 310);
    } else {
      EXPECT_EQ(d["reader"], d["reader_sent"]) << d.dump();
    }
  }
  EXPECT_TRUE(seen) << answer.body;
}

TEST_F(Serve, ItsMetricsReadByThePrometheusParserEqualTheDatabasesCounts) {
  if (const std::optional<std::string> missing = webtest::MetricsParserMissing()) GTEST_SKIP() << *missing;
  {
    // The drift of each reader's clock as its downloads recorded it: reader
    // 300's later download counts, 301 reported itself as 310, and the
    // running download of 302 read no clock.
    Result<std::unique_ptr<store::Database>> writer = store::Database::Open(db);
    ASSERT_TRUE(Succeeded(writer));
    for (const char* sql : {"UPDATE downloads SET clock_drift_minutes = 5 WHERE id = 1",
                            "UPDATE downloads SET clock_drift_minutes = -3 WHERE id = 3",
                            "UPDATE downloads SET clock_drift_minutes = 7, reported_reader_id = 310 WHERE id = 2"})
      ASSERT_TRUE(Succeeded((*writer)->Connection().Run(sql, {}, nullptr))) << sql;
  }
  const std::uint16_t port = Start();
  ASSERT_NE(port, 0);
  const webtest::HttpAnswer metrics = webtest::Get(port, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  const Result<nlohmann::json> parsed = webtest::MetricSamples(metrics.body);
  ASSERT_TRUE(Succeeded(parsed));
  const nlohmann::json& samples = *parsed;

  // The database's own counts, asked directly.
  Result<std::unique_ptr<store::Database>> opened = store::Database::Open(db, store::Access::ReadOnly);
  ASSERT_TRUE(Succeeded(opened));
  store::SqlConnection& sql = (*opened)->Connection();
  const auto count = [&](const std::string& statement, std::vector<store::SqlConnection::Value> params = {}) {
    std::vector<store::SqlConnection::Row> rows;
    EXPECT_TRUE(Succeeded(sql.Run(statement, params, &rows)));
    return rows.empty() ? -1.0 : std::stod(rows[0][0].value_or("-1"));
  };
  EXPECT_EQ(samples["orvik_records_stored_total"], count("SELECT COUNT(*) FROM records"));
  EXPECT_EQ(samples["orvik_records_stored_total"], static_cast<double>(fixture.records.size()));
  for (const std::string result : {"complete", "failed", "stopped", "running"}) {
    SCOPED_TRACE(result);
    EXPECT_EQ(samples["orvik_downloads_total|result=" + result],
              count("SELECT COUNT(*) FROM downloads WHERE outcome = ?", {result}));
  }
  EXPECT_EQ(samples["orvik_downloads_total|result=complete"], static_cast<double>(fixture.complete));
  for (const std::int64_t reader : {300, 301}) {
    SCOPED_TRACE(reader);
    EXPECT_EQ(samples["orvik_reader_records_stored|reader=" + std::to_string(reader)],
              count("SELECT COUNT(*) FROM records r JOIN stores s ON s.id = r.store WHERE s.reader_id = ?", {reader}));
  }
  EXPECT_EQ(samples["orvik_reader_clock_drift_minutes|reader=300"], -3.0);
  EXPECT_EQ(samples["orvik_reader_clock_drift_minutes|reader=310"], 7.0);
  for (const std::string reader : {"301", "302"})
    EXPECT_FALSE(samples.contains("orvik_reader_clock_drift_minutes|reader=" + reader)) << reader;
  EXPECT_TRUE(samples.contains("orvik_last_download_timestamp_seconds|device=/dev/ttyUSB0"));
  EXPECT_TRUE(samples.contains("orvik_last_download_timestamp_seconds|device=/dev/ttyUSB1"));
}

class ServeInABrowser : public Serve {
 protected:
  void SetUp() override {
    if (webtest::HeadlessChromium::Program().empty())
      GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
    Serve::SetUp();
    port = Start();
    ASSERT_NE(port, 0);
  }
  std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port) + target; }
  // The page's document as the browser built it once it was loaded, and
  // when `screenshot` is given, the page as shown then, as a PNG file.
  static std::string Dom(const std::string& url, const std::string& screenshot = "") {
    webtest::HeadlessChromium browser(url, 1200, 1400);
    EXPECT_TRUE(browser.Ready()) << browser.Error();
    const std::string loaded = "location.href === " + nlohmann::json(url).dump() +
                               " && document.readyState === 'complete' ? document.documentElement.outerHTML : null";
    std::optional<nlohmann::json> dom;
    for (int i = 0; i < 100 && browser.Ready() && !(dom && dom->is_string()); ++i) {
      if (i != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      dom = browser.Evaluate(loaded);
    }
    EXPECT_TRUE(dom && dom->is_string()) << url << " was not loaded";
    if (!screenshot.empty()) {
      EXPECT_TRUE(browser.Screenshot(screenshot));
    }
    return dom && dom->is_string() ? dom->get<std::string>() : "";
  }
  // The texts of the cells of class `cls`, in order.
  static std::vector<std::string> Cells(const std::string& dom, const std::string& cls) {
    std::vector<std::string> out;
    const std::string open = "<td class=\"" + cls + "\">";
    for (std::size_t at = dom.find(open); at != std::string::npos; at = dom.find(open, at + 1)) {
      const std::size_t from = at + open.size();
      out.push_back(dom.substr(from, dom.find("</td>", from) - from));
    }
    return out;
  }
  std::uint16_t port = 0;
};

TEST_F(ServeInABrowser, ARecordHoldingMarkupIsShownAsTextAndRunsNothing) {
  const std::string dom = Dom(Url("/records?reader=301"));
  // As the browser parsed it: the records are text in their cells, no
  // element of theirs exists and the title is the page's own.
  EXPECT_EQ(Cells(dom, "record"),
            (std::vector<std::string>{"ITEM-301-4", "a,b\"c", "&lt;script&gt;document.title='ran'&lt;/script&gt;",
                                      "&lt;img src=x onerror=alert(1)&gt;"}));
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_NE(dom.find("<title>Records - Orvik station</title>"), std::string::npos);
}

TEST_F(ServeInABrowser, TheChartsAreDrawn) {
  const std::string shot = dir.File("station.png");
  const std::string dom = Dom(Url("/"), shot);
  EXPECT_NE(dom.find("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\""), std::string::npos);
  const std::regex tallBar("<rect class=\"part\" [^>]*height=\"([1-9][0-9]*)\"");
  EXPECT_TRUE(std::regex_search(dom, tallBar)) << "no bar with a height";

  // Painted: the bars' colour is on the screen.
  const testpng::PngImage image = testpng::ReadPng(shot);
  ASSERT_FALSE(image.Empty());
  int barPixels = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) barPixels += image.At(x, y) == RGB(0x3b, 0x6e, 0xa5);
  EXPECT_GT(barPixels, 200);
}

TEST_F(ServeInABrowser, TheRecordsFilterShowsTheRightRows) {
  struct Case {
    std::string query;
    std::vector<std::string> records;  // the latest store first, its last record first
  };
  const std::vector<Case> cases{
      {"?reader=300&device=%2Fdev%2FttyUSB1", {"ITEM-300-6", "ITEM-300-5"}},
      {"?reader=300&download=1", {"ITEM-300-4", "ITEM-300-3", "ITEM-300-2", "ITEM-300-1"}},
      {"?text=ITEM-300&since=" + fixture.records[2].timestamp, {"ITEM-300-6", "ITEM-300-5", "ITEM-300-4", "ITEM-300-3"}},
      {"?text=nothing-holds-this", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string dom = Dom(Url("/records" + c.query));
    EXPECT_EQ(Cells(dom, "record"), c.records);
  }
}

}  // namespace
