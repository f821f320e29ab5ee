// `orvik watch --http` with a token, in a real browser (headless Chromium,
// driven over its DevTools pipe) on pseudo-terminals served by this test
// in real time: the browser is shown the login form, logs in with the
// token, holds the session in a cookie no script can read, and the page's
// live stream carries that cookie: a reader docked after the login turns
// its tile to downloading and then done, the page never reloaded. The
// page's Log out button ends the session and brings the form back.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/PlatformReset.h"
#include "platform/loop/EventLoop.h"
#include "tests/cli/WatchRig.h"
#include "tests/web/HeadlessChromium.h"

namespace clitest {
namespace {

using nlohmann::json;

constexpr char kToken[] = "c41e-browser-login-token-77Qx";

class LoginBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::EventLoop::Current().UseRealClock();
  }
  void TearDown() override {
    if (watch && !watch->HasEnded()) {
      watch->Signal(SIGTERM);
      ServeUntil([&] { return watch->HasEnded(); }, 25000);
      watch->Finish(5000);
    }
    cradles.clear();
    platform::ResetPlatform();
  }

  // The watch over the device, serving with the token; its port once it
  // says where it serves.
  std::uint16_t StartWatch(const std::string& device) {
    const std::vector<std::string> argv{OrvikPath(),
                                        "watch",
                                        "--db",
                                        dir.File("station.db"),
                                        "--status",
                                        dir.File("status.json"),
                                        "--http",
                                        "127.0.0.1:0",
                                        "--http-token-file",
                                        dir.Write("token", std::string(kToken) + "\n"),
                                        "--device",
                                        device};
    ChildSetup setup;
    setup.endsWithParent = true;
    setup.err = ChildOutput::File(dir.File("watch.err"));
    watch = std::make_unique<ChildProgram>(argv, setup);
    return ServingPort(*watch, dir.File("watch.err"));
  }

  TempDir dir;
  std::vector<std::unique_ptr<Cradle>> cradles;
  std::unique_ptr<ChildProgram> watch;
};

TEST_F(LoginBrowser, LogsInWithTheFormAndTheLiveTileFollowsADownloadOnTheSessionsCookie) {
  if (webtest::HeadlessChromium::Program().empty())
    GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
  const std::string link = dir.File("cradle-a");
  const std::uint16_t port = StartWatch(link);
  ASSERT_NE(port, 0) << ReadFile(dir.File("watch.err"));
  const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/";
  webtest::HeadlessChromium browser(page);
  ASSERT_TRUE(browser.Ready()) << browser.Error();
  const auto seen = [&](const std::string& expression) {
    const std::optional<json> value = browser.Evaluate(expression);
    return value ? *value : json(nullptr);
  };
  // Whether the page shown is the login form, loaded whole.
  const auto showsTheForm = [&] {
    return seen("location.href + ' ' + document.readyState + ' ' + document.title") ==
           json(page + " complete Orvik station: log in");
  };

  // The station's address gives the form, not the station.
  ASSERT_TRUE(ServeUntil(showsTheForm, 10000)) << seen("location.href + ' ' + document.title");
  EXPECT_EQ(seen("document.querySelectorAll('script').length"), 0);
  EXPECT_EQ(seen("document.getElementById('tiles') === null"), true);

  // A wrong token first: the form again, saying so.
  ASSERT_TRUE(
      browser.Evaluate("document.getElementById('token').value = 'not-the-token-at-all';"
                       " document.querySelector('button[type=submit]').click(); true"));
  ASSERT_TRUE(ServeUntil(
      [&] {
        return seen(
                   "document.readyState === 'complete' && document.querySelector('.problem') !== null"
                   " && document.querySelector('.problem').textContent") == json("That is not this station's token.");
      },
      10000));
  ASSERT_TRUE(browser.Evaluate(std::string("document.getElementById('token').value = '") + kToken +
                               "'; document.querySelector('button[type=submit]').click(); true"));
  ASSERT_TRUE(ServeUntil(
      [&] {
        return seen("location.href + ' ' + document.readyState + ' ' + (document.getElementById('tiles') !== null)") ==
               json(page + " complete true");
      },
      10000))
      << seen("location.href + ' ' + document.title");

  // The session's cookie, as the browser holds it: HttpOnly, so the page's
  // script cannot read it, and not the token.
  EXPECT_EQ(seen("document.cookie"), "");
  const std::optional<json> cookies = browser.Cookies();
  ASSERT_TRUE(cookies);
  const auto session = std::find_if(cookies->begin(), cookies->end(),
                                    [](const json& c) { return c.value("name", "") == "orvik_session"; });
  ASSERT_NE(session, cookies->end()) << *cookies;
  EXPECT_EQ((*session)["httpOnly"], true);
  EXPECT_EQ((*session)["sameSite"], "Strict");
  EXPECT_EQ((*session)["path"], "/");
  EXPECT_EQ((*session)["session"], false) << "the cookie has no lifetime";
  EXPECT_NE((*session)["value"], kToken);

  ASSERT_TRUE(browser.Evaluate("window.orvikMark = 'kept'; true"));
  const auto tile = [&]() -> json {
    const json t = seen("(function () { var t = document.querySelector('.tile[data-device=\"" + link +
                        "\"]');"
                        " if (!t) return null;"
                        " function text(c) { return t.querySelector('.' + c).textContent; }"
                        " return {state: text('state'), reader: text('reader'), last: text('last'),"
                        " live: document.getElementById('live').textContent, mark: window.orvikMark || ''}; })()");
    return t.is_object() ? t : json::object();
  };
  ASSERT_TRUE(ServeUntil([&] { return tile().value("live", "") == "Updated as it happens."; }, 10000))
      << tile() << ": the live stream did not open on the session";

  cradles.push_back(std::make_unique<Cradle>(dir, "cradle-a", "A", 40, sim::ReaderSettings{}));
  ASSERT_TRUE(cradles.back()->pty->IsOpen());
  cradles.back()->reader.Model().SetReaderId(300);
  std::vector<std::string> states;
  json done;
  ASSERT_TRUE(ServeUntil(
      [&] {
        const json t = tile();
        const std::string state = t.value("state", "");
        if (states.empty() || states.back() != state) states.push_back(state);
        if (state == "Done") done = t;
        return state == "Done";
      },
      90000))
      << ::testing::PrintToString(states) << ReadFile(dir.File("watch.err"));
  EXPECT_NE(
      std::find_if(states.begin(), states.end(), [](const std::string& s) { return s.rfind("Downloading", 0) == 0; }),
      states.end())
      << ::testing::PrintToString(states);
  EXPECT_EQ(done["reader"], "Reader 300");
  EXPECT_NE(done.value("last", "").find(": 40 records, stored"), std::string::npos) << done;
  EXPECT_EQ(done["mark"], "kept") << "the page was loaded again";

  // Logging out ends the session: the form again, and no cookie kept.
  ASSERT_TRUE(browser.Evaluate("document.querySelector('form.logout button').click(); true"));
  ASSERT_TRUE(ServeUntil(showsTheForm, 10000)) << seen("location.href + ' ' + document.title");
  const std::optional<json> after = browser.Cookies();
  ASSERT_TRUE(after);
  for (const json& c : *after) EXPECT_NE(c.value("name", ""), "orvik_session") << *after;
}

}  // namespace
}  // namespace clitest
