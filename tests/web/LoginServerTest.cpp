// A server with a token, over HTTP on a loopback port, as a browser and a
// script meet it: nothing without the token or a session but a 401 (a
// browser's with the login form), the bearer header for scripts, a login
// that sets the session's cookie with its flags and goes on only to a
// path of this server, the cookie in place of the header until logout,
// a POST from another origin refused, a login's body bounded, and no POST
// ever reaching the site.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ResultAssertions.h"
#include "tests/web/HttpClient.h"
#include "web/HttpServer.h"

namespace {

constexpr char kToken[] = "login-server-token-4Fz9Qp";
constexpr char kForm[] = "application/x-www-form-urlencoded";

class LoginServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const Result<web::ListenAddress> address = web::ListenAddress::Parse("127.0.0.1:0");
    ASSERT_TRUE(Succeeded(address));
    Result<std::unique_ptr<web::HttpServer>> started =
        web::HttpServer::Start(*address, web::AccessToken(kToken), [this](const web::HttpRequest& r) {
          std::lock_guard<std::mutex> lock(mutex);
          seen.push_back(r.method + " " + r.path);
          return web::HttpResponse::Text(200, "the station's " + r.path + (r.session ? " in a session" : ""));
        });
    ASSERT_TRUE(Succeeded(started));
    server = std::move(*started);
  }
  std::uint16_t Port() const { return server->Port(); }
  std::string Own() const { return "Origin: http://127.0.0.1:" + std::to_string(Port()); }
  webtest::HttpAnswer Login(const std::string& next, const std::string& token,
                            const std::vector<std::string>& headers = {}) {
    std::vector<std::string> all{Own()};
    all.insert(all.end(), headers.begin(), headers.end());
    return webtest::Post(Port(), "/login?next=" + next, kForm, std::string("token=") + token, all);
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }

  std::mutex mutex;
  std::vector<std::string> seen;
  std::unique_ptr<web::HttpServer> server;
};

TEST_F(LoginServer, ABrowserIsShownTheFormLogsInAndIsServedOnItsCookieUntilItLogsOut) {
  const webtest::HttpAnswer page = webtest::Get(Port(), "/records?reader=300", {"Accept: text/html"});
  EXPECT_EQ(page.status, 401);
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.Header("content-security-policy").find("form-action 'self'"), std::string::npos);
  EXPECT_NE(page.Header("content-security-policy").find("script-src 'self'"), std::string::npos);
  EXPECT_NE(page.body.find("action=\"/login?next=%2Frecords%3Freader%3D300\""), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("<script"), std::string::npos);
  const webtest::HttpAnswer script = webtest::Get(Port(), "/api/status");
  EXPECT_EQ(script.status, 401);
  EXPECT_EQ(script.body.find("<form"), std::string::npos);
  const webtest::HttpAnswer bearer =
      webtest::Get(Port(), "/api/status", {std::string("Authorization: Bearer ") + kToken});
  EXPECT_EQ(bearer.status, 200);
  EXPECT_EQ(bearer.body, "the station's /api/status\n");

  const webtest::HttpAnswer in = Login("%2Frecords%3Freader%3D300", kToken);
  ASSERT_EQ(in.status, 303) << in.body;
  EXPECT_EQ(in.Header("location"), "/records?reader=300");
  const std::string cookie = in.Header("set-cookie");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      cookie, m, std::regex("orvik_session=([0-9a-f]{64}); Max-Age=43200; Path=/; HttpOnly; SameSite=Strict")))
      << cookie;
  const std::string session = "Cookie: orvik_session=" + m[1].str();
  EXPECT_EQ(cookie.find(kToken), std::string::npos);

  for (const std::string target : {"/", "/records", "/events", "/api/status"}) {
    const webtest::HttpAnswer a = webtest::Get(Port(), target, {session});
    EXPECT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.body, "the station's " + target + " in a session\n");
  }
  // A second login is a second session; ending one leaves the other.
  const webtest::HttpAnswer again = Login("%2F", kToken);
  ASSERT_EQ(again.status, 303);
  const std::string other = "Cookie: " + again.Header("set-cookie").substr(0, again.Header("set-cookie").find(';'));
  ASSERT_NE(other, session);

  const webtest::HttpAnswer out = webtest::Post(Port(), "/logout", kForm, "", {Own(), session});
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(out.Header("location"), "/");
  EXPECT_EQ(out.Header("set-cookie"), "orvik_session=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(webtest::Get(Port(), "/", {session}).status, 401);
  EXPECT_EQ(webtest::Get(Port(), "/", {other}).status, 200);
  for (const std::string& s : Seen()) EXPECT_EQ(s.rfind("GET ", 0), 0u) << s;
}

TEST_F(LoginServer, RefusesALoginFromElsewhereOrThatIsNotTheFormAndGoesOnOnlyToItsOwnPaths) {
  struct Case {
    std::string what;
    webtest::HttpAnswer answer;
    int status;
    std::string location;
  };
  const std::string body = std::string("token=") + kToken;
  const std::vector<Case> cases{
      {"another origin", webtest::Post(Port(), "/login", kForm, body, {"Origin: http://evil.example"}), 403, ""},
      {"another port", webtest::Post(Port(), "/login", kForm, body, {"Origin: http://127.0.0.1:1"}), 403, ""},
      {"a null origin", webtest::Post(Port(), "/login", kForm, body, {"Origin: null"}), 403, ""},
      {"a wrong token", Login("%2F", "login-server-token-4Fz9Qq"), 401, ""},
      {"text/plain", webtest::Post(Port(), "/login", "text/plain", body, {Own()}), 415, ""},
      {"an extra field", webtest::Post(Port(), "/login", kForm, body + "&next=/", {Own()}), 400, ""},
      {"a body too long", webtest::Post(Port(), "/login", kForm, body + std::string(5000, 'x'), {Own()}), 413, ""},
      {"another host", Login("%2F%2Fevil.example%2F", kToken), 303, "/"},
      {"a URL", Login("https%3A%2F%2Fevil.example%2F", kToken), 303, "/"},
      {"a backslash", Login("%2F%5Cevil.example", kToken), 303, "/"},
      {"a header in the target", Login("%2F%0D%0ASet-Cookie%3A%20x%3D1", kToken), 303, "/"},
      {"no next", webtest::Post(Port(), "/login", kForm, body, {Own()}), 303, "/"},
      {"no Origin (not a browser's cross-site POST)", webtest::Post(Port(), "/login?next=%2Fa", kForm, body), 303,
       "/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.answer.status, c.status) << c.answer.body;
    EXPECT_EQ(c.answer.Header("location"), c.location);
    EXPECT_EQ(c.answer.Header("set-cookie").empty(), c.status != 303);
  }
  // A long body sent in chunks has its connection closed.
  const std::string chunked = "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port()) +
                              "\r\nConnection: close\r\nContent-Type: " + kForm +
                              "\r\nTransfer-Encoding: chunked\r\n\r\n" + "1000\r\n" + std::string(4096, 'a') +
                              "\r\n1000\r\n" + std::string(4096, 'a') + "\r\n0\r\n\r\n";
  EXPECT_EQ(webtest::ExchangeRaw(Port(), chunked).status, 0);
  EXPECT_EQ(webtest::Get(Port(), "/", {std::string("Authorization: Bearer ") + kToken}).status, 200);
}

TEST_F(LoginServer, NoOtherPathTakesAPostAndTheSiteNeverSeesOne) {
  const webtest::HttpAnswer in = Login("%2F", kToken);
  ASSERT_EQ(in.status, 303);
  const std::string session = "Cookie: " + in.Header("set-cookie").substr(0, in.Header("set-cookie").find(';'));
  const std::string bearer = std::string("Authorization: Bearer ") + kToken;
  for (const std::string target : {"/api/records", "/records", "/login/x", "/logout/"}) {
    SCOPED_TRACE(target);
    const std::string post = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + Own();
    EXPECT_EQ(webtest::Exchange(Port(), post).status, 401);
    EXPECT_EQ(webtest::Exchange(Port(), post + "\r\n" + session).status, 405);
    EXPECT_EQ(webtest::Exchange(Port(), post + "\r\n" + bearer).status, 405);
    // With a body, it is refused for that.
    EXPECT_EQ(webtest::Post(Port(), target, kForm, "a=b", {Own()}).status, 401);
    EXPECT_EQ(webtest::Post(Port(), target, kForm, "a=b", {Own(), session}).status, 413);
  }
  EXPECT_EQ(
      webtest::Exchange(Port(), "DELETE /login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + session).status,
      405);
  for (const std::string& s : Seen()) ADD_FAILURE() << "the site saw " << s;
}

// Without a token there is no login: a POST is refused as any other.
TEST(LoginServerWithoutToken, HasNoLogin) {
  const Result<web::ListenAddress> address = web::ListenAddress::Parse("127.0.0.1:0");
  Result<std::unique_ptr<web::HttpServer>> server = web::HttpServer::Start(
      *address, std::nullopt, [](const web::HttpRequest&) { return web::HttpResponse::Text(200, "ok"); });
  ASSERT_TRUE(Succeeded(server));
  EXPECT_EQ(webtest::Post((*server)->Port(), "/login", kForm, "token=x").status, 413);
  EXPECT_EQ(webtest::Exchange((*server)->Port(), "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close").status,
            405);
  EXPECT_EQ(webtest::Get((*server)->Port(), "/login").status, 200) << "a path like any other";
}

}  // namespace
