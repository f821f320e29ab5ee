// `orvik watch --http` as a user runs it, in real time on pseudo-terminals
// served by this test: refused at start when it would listen beyond this
// machine without a token, and with one, nothing without it; in a real
// browser (headless Chromium, driven over its DevTools pipe) a reader docked
// in a cradle turns its tile to downloading and then done, with the reader's
// ID and its records, the page never reloaded; its metrics read by
// Prometheus's own parser equal the database's counts and the ports' states;
// `orvik status` reads the watch through its web view and its status file,
// and says in its exit status when the watch is gone or a port needs
// attention; and systemd hears that the watch is ready, its status, its
// watchdog pings and its stop, on a NOTIFY_SOCKET this test listens on. A
// watch of six cradles, in two groups of a process each, does the same from
// its main process alone: every cradle with its group, a download in the
// second group live on the stream and the page, systemd told of all six.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/PlatformReset.h"
#include "platform/loop/EventLoop.h"
#include "store/Database.h"
#include "tests/cli/WatchRigTest.h"
#include "tests/support/ResultAssertions.h"
#include "tests/web/EventClient.h"
#include "tests/web/HeadlessChromium.h"
#include "tests/web/HttpClient.h"
#include "tests/web/MetricSamples.h"

namespace clitest {
namespace {

using nlohmann::json;

constexpr char kToken[] = "5b0e7c1d-watch-station-token";

class WatchWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::EventLoop::Current().UseRealClock();
  }
  void TearDown() override {
    if (watch && !watch->HasEnded()) StopWatch();
    cradles.clear();
    platform::ResetPlatform();
  }

  Cradle& Add(const std::string& name, const std::string& prefix, int records, std::uint32_t readerId,
             const sim::ReaderSettings& settings = {}) {
    cradles.push_back(std::make_unique<Cradle>(dir, name, prefix, records, settings));
    EXPECT_TRUE(cradles.back()->pty->IsOpen());
    cradles.back()->reader.Model().SetReaderId(readerId);
    return *cradles.back();
  }
  std::string Status() const { return dir.File("status.json"); }
  std::string Database() const { return dir.File("station.db"); }

  // The watch over the devices with its web view; its port once it says
  // where it serves (serving the cradles meanwhile), 0 when it does not.
  std::uint16_t StartWatch(const std::vector<std::string>& devices, std::vector<std::string> extra = {},
                           std::vector<std::string> environment = {}) {
    std::vector<std::string> argv{OrvikPath(), "watch", "--db", Database(), "--status", Status(), "--http",
                                  "127.0.0.1:0"};
    for (const std::string& d : devices) {
      argv.push_back("--device");
      argv.push_back(d);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildSetup setup;
    setup.endsWithParent = true;
    setup.err = ChildOutput::File(dir.File("watch.err"));
    setup.environment = std::move(environment);
    watch = std::make_unique<ChildProgram>(argv, setup);
    const std::uint16_t port = ServingPort(*watch, dir.File("watch.err"));
    EXPECT_NE(port, 0) << ReadFile(dir.File("watch.err"));
    return port;
  }
  void StopWatch() {
    watch->Signal(SIGTERM);
    ServeUntil([&] { return watch->HasEnded(); }, 25000);
    ASSERT_TRUE(watch->Finish(5000));
  }
  std::string State(const std::string& device) const {
    const json p = PortStatus(Status(), device);
    return p.is_object() ? p.value("state", "") : "";
  }
  bool Done(const Cradle& c) const {
    const json p = PortStatus(Status(), c.link);
    return p.is_object() && p.value("state", "") == "docked" && p.contains("last_download") &&
           p["last_download"].value("outcome", "") == "stored";
  }

  TempDir dir;
  std::vector<std::unique_ptr<Cradle>> cradles;
  std::unique_ptr<ChildProgram> watch;
};

TEST_F(WatchWeb, ABindBeyondThisMachineIsRefusedAtStartAndWithATokenNothingIsAnsweredWithoutIt) {
  Cradle& a = Add("cradle-a", "A", 3, 300);
  const std::string token = dir.Write("token", std::string(kToken) + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases{
      {{"--http", "0.0.0.0:0"}, "--http 0.0.0.0:0 lets other machines connect: give --http-token-file FILE"},
      {{"--http", "[::]:0"}, "--http-token-file FILE"},
      {{"--http", "station:80"}, "is not an IP address"},
      {{"--http", "0.0.0.0:0", "--http-token-file", dir.Write("short", "abc\n")}, "at least 16 characters"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"watch", "--device", a.link, "--db", Database()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[1]);
    const RunResult r = RunOrvik(args, 10000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  // A watch served in groups is refused the same way, before any group starts.
  const RunResult groups = RunOrvik({"watch", "--device", a.link, "--device", dir.File("b"), "--device",
                                     dir.File("c"), "--device", dir.File("d"), "--device", dir.File("e"), "--db",
                                     Database(), "--http", "0.0.0.0:0"},
                                    10000);
  EXPECT_EQ(groups.status, 2);
  EXPECT_NE(groups.err.find("--http-token-file FILE"), std::string::npos) << groups.err;
  EXPECT_EQ(groups.err.find("group 1"), std::string::npos) << groups.err;
  EXPECT_EQ(a.Heard("I "), 0) << "a refused watch touched a port";
  EXPECT_FALSE(std::filesystem::exists(Database())) << "a refused watch made its store";

  const std::uint16_t port = StartWatch({a.link}, {"--http-token-file", token});
  ASSERT_NE(port, 0);
  EXPECT_NE(ReadFile(dir.File("watch.err")).find("(each request needs the token)"), std::string::npos);
  for (const std::string target : {"/", "/api/status", "/events", "/metrics", "/api/records", "/assets/station.js"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(webtest::Get(port, target).status, 401);
    EXPECT_EQ(webtest::Get(port, target, {"Authorization: Bearer 5b0e7c1d-watch-station-toke"}).status, 401);
  }
  EXPECT_EQ(webtest::Get(port, "/api/status", {std::string("Authorization: Bearer ") + kToken}).status, 200);
}

TEST_F(WatchWeb, ADockedReaderTurnsItsTileToDownloadingThenDoneInABrowserWithoutAReload) {
  if (webtest::HeadlessChromium::Program().empty()) GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
  const std::string linkA = dir.File("cradle-a"), linkB = dir.File("cradle-b");
  const std::uint16_t port = StartWatch({linkA, linkB});
  ASSERT_NE(port, 0);
  const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/";
  webtest::HeadlessChromium browser(page, 1200, 1300);  // tall enough for both charts
  ASSERT_TRUE(browser.Ready()) << browser.Error();
  // A mark in the page's own state, once it is the station's page (not the
  // blank one before it): a reload would lose it.
  ASSERT_TRUE(ServeUntil(
      [&] {
        return browser.Evaluate("location.href + ' ' + document.readyState") == json(page + " complete");
      },
      10000));
  ASSERT_TRUE(browser.Evaluate("window.orvikMark = 'kept'; true"));
  const auto tile = [&](const std::string& device) -> json {
    const std::optional<json> seen = browser.Evaluate(
        "(function () { var t = document.querySelector('.tile[data-device=\"" + device + "\"]');"
        " if (!t) return null;"
        " function text(c) { return t.querySelector('.' + c).textContent; }"
        " return {cls: t.className, state: text('state'), reader: text('reader'), progress: text('progress'),"
        " last: text('last'), mark: window.orvikMark || ''}; })()");
    return seen && seen->is_object() ? *seen : json::object();
  };
  ASSERT_TRUE(ServeUntil([&] { return tile(linkA).value("state", "") == "Waiting for the device"; }, 10000))
      << tile(linkA);

  // What the summary below the tiles says of reader 300: its records in
  // each chart (the parts of its bars added up) and its row in the latest
  // downloads.
  const auto summaryOf300 = [&]() -> json {
    const std::optional<json> seen = browser.Evaluate(
        "(function () { function records(id) { var n = 0;"
        "  document.querySelectorAll('#' + id + ' rect.part title').forEach(function (t) {"
        "   var m = /, reader 300: ([0-9]+)$/.exec(t.textContent); if (m) n += Number(m[1]); });"
        "  return n; }"
        " var row = null;"
        " document.querySelectorAll('#latest tbody tr').forEach(function (tr) {"
        "  if (tr.children[1].textContent === '300') row = tr; });"
        " return {hour: records('per-hour'), day: records('per-day'),"
        "  outcome: row ? row.children[6].textContent : '', stored: row ? row.children[8].textContent : ''}; })()");
    return seen && seen->is_object() ? *seen : json::object();
  };
  const json nothingYet = summaryOf300();
  EXPECT_EQ(nothingYet.value("hour", -1), 0) << nothingYet;
  EXPECT_EQ(nothingYet.value("outcome", "-"), "") << nothingYet;

  // The readers are docked now; A holds few records, B many, each dated
  // from its clock, set some hours ago (so the charts have bars to draw).
  const auto clockAgo = [](int minutes) {
    const std::time_t at = std::time(nullptr) - minutes * 60;
    std::tm local{};
    localtime_r(&at, &local);
    sim::ReaderSettings settings;
    settings.clock = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, 0};
    return settings;
  };
  Cradle& a = Add("cradle-a", "A", 12, 300, clockAgo(150));
  Cradle& b = Add("cradle-b", "B", 150, 301, clockAgo(330));
  std::vector<std::string> statesOfA;
  std::string progressSeen;
  json doneTile, summary;
  bool shot = false;
  ASSERT_TRUE(ServeUntil(
      [&] {
        const json t = tile(linkA);
        const std::string state = t.value("state", "");
        if (statesOfA.empty() || statesOfA.back() != state) statesOfA.push_back(state);
        if (state.rfind("Downloading", 0) == 0 && !t.value("progress", "").empty()) progressSeen = t["progress"];
        if (state != "Done") return false;
        doneTile = t;
        summary = summaryOf300();
        if (summary.value("outcome", "") != "complete") return false;
        if (!shot && tile(linkB).value("state", "").rfind("Downloading", 0) == 0) {
          shot = browser.Screenshot(dir.File("station-live.png"));
          if (const char* docs = std::getenv("ORVIK_DOCS_SCREENSHOT")) browser.Screenshot(docs);
        }
        return shot;
      },
      90000))
      << ::testing::PrintToString(statesOfA) << summary << ReadFile(dir.File("watch.err"));
  EXPECT_TRUE(Done(a));
  EXPECT_NE(std::find_if(statesOfA.begin(), statesOfA.end(),
                         [](const std::string& s) { return s.rfind("Downloading", 0) == 0; }),
            statesOfA.end())
      << ::testing::PrintToString(statesOfA);
  EXPECT_NE(progressSeen.find("records so far"), std::string::npos) << progressSeen;
  EXPECT_EQ(doneTile["cls"], "tile tile-done");
  EXPECT_EQ(doneTile["reader"], "Reader 300");
  EXPECT_NE(doneTile.value("last", "").find(": 12 records, stored"), std::string::npos) << doneTile;
  // The summary was brought up to date as well, the page never reloaded:
  // A's download in the latest downloads and its 12 records in both charts.
  EXPECT_EQ(summary["stored"], "12") << summary;
  EXPECT_EQ(summary["hour"], 12) << summary;
  EXPECT_EQ(summary["day"], 12) << summary;
  EXPECT_EQ(tile(linkA)["mark"], "kept") << "the page was loaded again";
  EXPECT_EQ(doneTile["mark"], "kept") << "the page was loaded again";
  static_cast<void>(b);
}

TEST_F(WatchWeb, MetricsEqualTheDatabaseAndThePortsStatesAndOrvikStatusReadsTheWatch) {
  const std::optional<std::string> parserMissing = webtest::MetricsParserMissing();
  Cradle& a = Add("cradle-a", "A", 5, 300);
  const std::string empty = dir.File("cradle-none");
  const std::uint16_t port = StartWatch({a.link, empty}, {"--fast"});
  ASSERT_NE(port, 0);
  ASSERT_TRUE(ServeUntil([&] { return Done(a); }, 30000)) << ReadFile(dir.File("watch.err"));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

  // orvik status, through the web view and through the status file.
  for (const std::vector<std::string>& source : {std::vector<std::string>{"--http", url},
                                                 std::vector<std::string>{"--status", Status()}}) {
    SCOPED_TRACE(source[0]);
    std::vector<std::string> args{"status"};
    args.insert(args.end(), source.begin(), source.end());
    const RunResult text = RunOrvik(args, 10000);
    EXPECT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 3u) << text.out;
    EXPECT_EQ(lines[0].rfind("DEVICE", 0), 0u);
    EXPECT_EQ(lines[1].rfind(a.link, 0), 0u);
    EXPECT_NE(lines[1].find("Done"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("5 records, stored"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Waiting for the device"), std::string::npos) << lines[2];
    args.insert(args.end(), {"--format", "json"});
    const RunResult asJson = RunOrvik(args, 10000);
    EXPECT_EQ(asJson.status, 0);
    const json parsed = json::parse(asJson.out, nullptr, false);
    EXPECT_EQ(parsed.value("running", false), true);
    EXPECT_EQ(parsed["ports"][0]["last_download"]["records"], 5);
  }

  if (!parserMissing) {
    const webtest::HttpAnswer metrics = webtest::Get(port, "/metrics");
    ASSERT_EQ(metrics.status, 200);
    const Result<json> parsed = webtest::MetricSamples(metrics.body);
    ASSERT_TRUE(Succeeded(parsed));
    const json& samples = *parsed;
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(Database(), store::Access::ReadOnly);
    ASSERT_TRUE(Succeeded(db));
    std::vector<store::SqlConnection::Row> rows;
    ASSERT_TRUE(Succeeded((*db)->Connection().Run("SELECT COUNT(*) FROM records", {}, &rows)));
    EXPECT_EQ(samples["orvik_records_stored_total"], std::stod(rows[0][0].value_or("-1")));
    EXPECT_EQ(samples["orvik_records_stored_total"], 5.0);
    rows.clear();
    ASSERT_TRUE(Succeeded(
        (*db)->Connection().Run("SELECT COUNT(*) FROM downloads WHERE outcome = 'complete'", {}, &rows)));
    EXPECT_EQ(samples["orvik_downloads_total|result=complete"], std::stod(rows[0][0].value_or("-1")));
    // Every port has one series a state, one of them 1.
    for (const auto& [device, state] : {std::pair<std::string, std::string>{a.link, "docked"},
                                        std::pair<std::string, std::string>{empty, "waiting-for-device"}}) {
      SCOPED_TRACE(device);
      double sum = 0;
      for (const auto& [key, value] : samples.items())
        if (key.rfind("orvik_port_state|device=" + device + "|", 0) == 0) sum += value.get<double>();
      EXPECT_EQ(sum, 1.0);
      EXPECT_EQ(samples["orvik_port_state|device=" + device + "|state=" + state], 1.0);
    }
  }

  StopWatch();
  EXPECT_EQ(watch->Status(), 0);
  const RunResult gone = RunOrvik({"status", "--status", Status()}, 10000);
  EXPECT_EQ(gone.status, 3) << gone.err;
  EXPECT_NE(gone.err.find("the watch is not running"), std::string::npos) << gone.err;
  const RunResult unreachable = RunOrvik({"status", "--http", url}, 10000);
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_NE(unreachable.err.find("the watch is unreachable"), std::string::npos) << unreachable.err;
}

TEST(OrvikStatus, SaysInItsExitStatusWhatAMonitoringScriptNeeds) {
  TempDir dir;
  const auto statusWith = [&](const std::string& name, long pid, const std::string& state) {
    return dir.Write(name, json{{"pid", pid}, {"stopping", false},
                                {"ports", json::array({json{{"device", "/dev/ttyUSB0"}, {"state", state}}})}}
                               .dump());
  };
  // A process that has ended: its pid is free.
  RunResult ended = RunProgram({"/bin/true"}, 5000);
  ASSERT_TRUE(ended.finished);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const std::vector<Case> cases{
      {{"--status", statusWith("fine", getpid(), "empty")}, 0, ""},
      {{"--status", statusWith("attention", getpid(), "needs attention")}, 4, "a port needs attention"},
      {{"--status", statusWith("gone", 999999999, "empty")}, 3, "the watch is not running"},
      {{"--status", dir.Write("garbage", "{\"ports\": 3")}, 1, "is not the status of orvik watch"},
      {{"--status", dir.File("missing")}, 1, "cannot read"},
      {{"--http", "http://127.0.0.1:1/"}, 1, "the watch is unreachable"},
      {{"--http", "ftp://127.0.0.1/"}, 1, "not an http:// URL"},
      {{}, 2, "--status or --http"},
      {{"--status", statusWith("both", getpid(), "empty"), "--http", "http://127.0.0.1:1/"}, 2, "excludes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"status"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = RunOrvik(args, 10000);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

// A datagram socket in the test's directory, as systemd's notify socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~NotifySocket() { close(fd_); }
  bool Bound() const { return bound_; }
  // Takes in every message that came, without waiting.
  void Take() {
    char buffer[4096];
    while (true) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return;
      heard_.emplace_back(buffer, static_cast<std::size_t>(n));
    }
  }
  // Every message taken in, in order.
  const std::vector<std::string>& Heard() const { return heard_; }
  // How many of them hold `part`.
  long Count(const std::string& part) const {
    return std::count_if(heard_.begin(), heard_.end(),
                         [&](const std::string& m) { return m.find(part) != std::string::npos; });
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::vector<std::string> heard_;
};

TEST_F(WatchWeb, TellsSystemdItIsReadyItsStatusItsWatchdogPingsAndItsStop) {
#ifndef ORVIK_HAVE_SYSTEMD
  GTEST_SKIP() << "built without libsystemd (libsystemd-dev): the watch tells systemd nothing";
#endif
  NotifySocket notify(dir.File("notify"));
  ASSERT_TRUE(notify.Bound());
  Cradle& a = Add("cradle-a", "A", 3, 300);
  ASSERT_NE(StartWatch({a.link}, {"--fast"}, {"NOTIFY_SOCKET=" + dir.File("notify"), "WATCHDOG_USEC=400000"}), 0);
  ASSERT_TRUE(ServeUntil(
      [&] {
        notify.Take();
        return Done(a) && notify.Count("WATCHDOG=1") >= 3 && notify.Count("STATUS=1 port: 1 docked") >= 1;
      },
      30000))
      << ::testing::PrintToString(notify.Heard());
  EXPECT_EQ(notify.Heard()[0].rfind("READY=1\nSTATUS=1 port: ", 0), 0u) << notify.Heard()[0];
  EXPECT_EQ(notify.Count("READY=1"), 1);
  EXPECT_GE(notify.Count("STATUS=1 port: 1 downloading"), 1);
  StopWatch();
  notify.Take();
  EXPECT_EQ(notify.Count("STOPPING=1"), 1) << ::testing::PrintToString(notify.Heard());
}

// Six cradles: two groups of a process each, and one web view, the main
// process's, over their merged status.
class WatchWebGroups : public WatchWeb {
 protected:
  // Six empty cradles, reader 301 to 306 ready for each.
  std::vector<std::string> AddSix(int records) {
    std::vector<std::string> links;
    for (int i = 0; i < 6; ++i) {
      Cradle& c = Add("cradle-" + std::to_string(i + 1), "G" + std::to_string(i + 1), records,
                      static_cast<std::uint32_t>(301 + i));
      c.pty->SetDocked(false);
      links.push_back(c.link);
    }
    return links;
  }
};

TEST_F(WatchWebGroups, EveryCradleIsServedWithItsGroupAndADownloadInTheSecondGroupIsLive) {
  const std::uint16_t port = StartWatch(AddSix(30));
  ASSERT_NE(port, 0);
  json status;
  ASSERT_TRUE(ServeUntil(
      [&] {
        status = json::parse(webtest::Get(port, "/api/status").body, nullptr, false);
        if (!status.is_object() || !status["ports"].is_array() || status["ports"].size() != 6) return false;
        for (const json& p : status["ports"])
          if (p.value("state", "") != "empty") return false;
        return true;
      },
      20000))
      << status << ReadFile(dir.File("watch.err"));
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(status["ports"][i].value("device", ""), cradles[i]->link);
    EXPECT_EQ(status["ports"][i].value("group", 0), i < 4 ? 1 : 2);
  }

  // The station page in a browser, when there is one: its script follows
  // the same stream.
  std::unique_ptr<webtest::HeadlessChromium> browser;
  const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/";
  if (!webtest::HeadlessChromium::Program().empty()) {
    browser = std::make_unique<webtest::HeadlessChromium>(page);
    ASSERT_TRUE(browser->Ready()) << browser->Error();
    ASSERT_TRUE(ServeUntil(
        [&] { return browser->Evaluate("location.href + ' ' + document.readyState") == json(page + " complete"); },
        10000));
    ASSERT_TRUE(browser->Evaluate("window.orvikMark = 'kept'; true"));
  }

  // The sixth cradle's reader, docked with the stream open: its tile goes
  // downloading, its progress moving, then done.
  webtest::EventClient events(port, "/events");
  ASSERT_EQ(events.Status(), 200);
  Cradle& sixth = *cradles[5];
  sixth.pty->SetDocked(true);
  std::vector<std::string> states;
  std::set<std::string> progress;
  std::set<long long> rewrites;  // the status file's times of change seen meanwhile
  json done;
  ASSERT_TRUE(ServeUntil(
      [&] {
        while (const std::optional<webtest::ServerEvent> e = events.Next(2)) {
          const json data = json::parse(e->data, nullptr, false);
          if (e->name != "status" || !data.is_object() || !data["tiles"].is_array()) continue;
          for (const json& t : data["tiles"]) {
            if (t.value("device", "") != sixth.link) continue;
            const std::string state = t.value("state", "");
            if (states.empty() || states.back() != state) states.push_back(state);
            if (state == "downloading") progress.insert(t.value("label", "") + "; " + t.value("progress", ""));
            struct stat st {};
            if (state == "downloading" && stat(Status().c_str(), &st) == 0)
              rewrites.insert(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
            if (state == "done") done = t;
          }
        }
        return done.is_object();
      },
      60000))
      << ::testing::PrintToString(states) << ReadFile(dir.File("watch.err"));
  EXPECT_EQ(states, (std::vector<std::string>{"empty", "downloading", "done"}));
  // The group sent its progress as it went, every 250 ms of a download of
  // several seconds, not only at the port's few changes (three tiles).
  EXPECT_GE(progress.size(), 10u) << ::testing::PrintToString(progress);
  // The status file is rewritten at the port's changes, not for progress.
  EXPECT_LE(rewrites.size(), 5u) << rewrites.size();
  EXPECT_EQ(done.value("reader", ""), "Reader 306") << done;
  EXPECT_NE(done.value("last", "").find(": 30 records, stored"), std::string::npos) << done;
  EXPECT_EQ(done.value("group", ""), "Group 2") << done;
  if (browser) {
    json shown;
    EXPECT_TRUE(ServeUntil(
        [&] {
          const std::optional<json> seen = browser->Evaluate(
              "(function () { var t = document.querySelector('.tile[data-device=\"" + sixth.link + "\"]');"
              " if (!t) return null;"
              " function text(c) { var e = t.querySelector('.' + c); return e ? e.textContent : ''; }"
              " return {tiles: document.querySelectorAll('.tile').length, state: text('state'),"
              " group: text('group'), reader: text('reader'), mark: window.orvikMark || ''}; })()");
          shown = seen && seen->is_object() ? *seen : json::object();
          return shown.value("state", "") == "Done";
        },
        5000))
        << shown;
    EXPECT_EQ(shown, (json{{"tiles", 6}, {"state", "Done"}, {"group", "Group 2"}, {"reader", "Reader 306"},
                           {"mark", "kept"}}));
  } else {
    std::printf("chromium is not installed (apt-get install chromium): the page was not looked at in a browser\n");
  }

  const webtest::HttpAnswer metrics = webtest::Get(port, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  // One series a port and state, each once (a group's "unavailable" among them).
  std::vector<std::string> series;
  for (const std::string& line : Lines(metrics.body))
    if (line.rfind("orvik_port_state{", 0) == 0) series.push_back(line.substr(0, line.rfind(' ')));
  EXPECT_EQ(std::set<std::string>(series.begin(), series.end()).size(), series.size()) << metrics.body;
  EXPECT_NE(metrics.body.find("orvik_port_state{device=\"" + cradles[5]->link + "\",group=\"2\",state=\"unavailable\"} 0"),
            std::string::npos);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_NE(metrics.body.find("orvik_port_state{device=\"" + cradles[i]->link + "\",group=\"" +
                                (i < 4 ? "1" : "2") + "\",state=\"" + (i == 5 ? "docked" : "empty") + "\"} 1"),
              std::string::npos)
        << i << "\n"
        << metrics.body;
  const RunResult table = RunOrvik({"status", "--http", "http://127.0.0.1:" + std::to_string(port) + "/"}, 10000);
  EXPECT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = Lines(table.out);
  ASSERT_EQ(lines.size(), 7u) << table.out;
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^DEVICE +GROUP +STATE"))) << lines[0];
  EXPECT_TRUE(std::regex_search(lines[1], std::regex(" 1 +Empty "))) << lines[1];
  EXPECT_TRUE(std::regex_search(lines[6], std::regex(" 2 +Done +306 +- +.*: 30 records, stored$"))) << lines[6];
  StopWatch();
  EXPECT_EQ(watch->Status(), 0);
  // The groups listen on nothing of their own.
  EXPECT_EQ(Count(ReadFile(dir.File("watch.err")), "serving the station at"), 1u);
}

TEST_F(WatchWebGroups, TellsSystemdTheStatusOfEveryCradleAndItsStopFromTheMainProcessAlone) {
#ifndef ORVIK_HAVE_SYSTEMD
  GTEST_SKIP() << "built without libsystemd (libsystemd-dev): the watch tells systemd nothing";
#endif
  NotifySocket notify(dir.File("notify"));
  ASSERT_TRUE(notify.Bound());
  ASSERT_NE(StartWatch(AddSix(3), {"--fast"}, {"NOTIFY_SOCKET=" + dir.File("notify"), "WATCHDOG_USEC=400000"}), 0);
  ASSERT_TRUE(ServeUntil(
      [&] {
        notify.Take();
        return notify.Count("STATUS=6 ports: 6 empty") >= 1;
      },
      20000))
      << ::testing::PrintToString(notify.Heard());
  cradles[4]->pty->SetDocked(true);
  ASSERT_TRUE(ServeUntil(
      [&] {
        notify.Take();
        return Done(*cradles[4]) && notify.Count("STATUS=6 ports: 1 docked, 5 empty") >= 1;
      },
      30000))
      << ::testing::PrintToString(notify.Heard());
  EXPECT_EQ(notify.Heard()[0], "READY=1\nSTATUS=6 ports in groups of 4");
  EXPECT_EQ(notify.Count("READY=1"), 1);
  EXPECT_GE(notify.Count("STATUS=6 ports: 1 downloading, 5 empty"), 1);
  EXPECT_GE(notify.Count("WATCHDOG=1"), 1);
  StopWatch();
  notify.Take();
  EXPECT_EQ(notify.Count("STOPPING=1"), 1) << ::testing::PrintToString(notify.Heard());
  // A group tells systemd nothing: every status line is the whole watch's.
  for (const std::string& m : notify.Heard()) {
    if (m.rfind("STATUS=", 0) == 0) {
      EXPECT_EQ(m.rfind("STATUS=6 ports", 0), 0u) << m;
    }
  }
}

}  // namespace
}  // namespace clitest
