// The login's parts on their own: the session table (lifetime, bound,
// cookies it must not take, its comparison's time), the throttle on failed
// logins, the form's body and where a login may go on to, and the gate
// that puts them together, asked directly on a clock of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ResultAssertions.h"
#include "web/LoginForm.h"
#include "web/LoginGate.h"
#include "web/LoginSessions.h"
#include "web/LoginThrottle.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// Letters, digits and hyphens only, so the token can be appended to "token=" as a form body
// without percent-encoding. One of the cookie tables also uses it as a value that must not pass
// for a session.
constexpr char kToken[] = "login-token-7Hq2xV9pLm";

TEST(LoginSessions, ASessionIsAFreshRandomValueThatLastsItsLifetime) {
  web::LoginSessions sessions;
  const Clock::time_point t0 = Clock::now();
  std::set<std::string> seen;
  // The twenty sessions open at the same instant, so values derived from the clock alone would
  // collide here. Sixty-four hex digits stand for 32 bytes.
  for (int i = 0; i < 20; ++i) {
    const std::optional<std::string> value = sessions.Open(t0);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), 64u);
    EXPECT_EQ(value->find_first_not_of("0123456789abcdef"), std::string::npos) << *value;
    EXPECT_TRUE(seen.insert(*value).second) << "a session value came twice";
  }
  // The smallest value in sort order, not the first opened. Any of the twenty would do because
  // they share t0, but the table's default bound has to hold them all or this one might already be
  // dropped.
  const std::string first = *seen.begin();
  EXPECT_TRUE(sessions.Admits(first, t0 + web::LoginSessions::kLifetime - seconds(1)));
  // The lifetime's end is exclusive: a second before it the session is admitted, at exactly
  // kLifetime it is not.
  EXPECT_FALSE(sessions.Admits(first, t0 + web::LoginSessions::kLifetime));
  // Count takes no time, so it cannot expire anything by the clock itself. The Admits call just
  // above must have cleared out all twenty sessions, not just the one it was asked about.
  EXPECT_EQ(sessions.Count(), 0u) << "expired sessions are kept";
}

TEST(LoginSessions, KeepsAtMostItsBoundDroppingTheOldest) {
  web::LoginSessions sessions(3);
  const Clock::time_point t0 = Clock::now();
  std::vector<std::string> values;
  // Opened a second apart so that "oldest" is well defined. With a bound of 3, the fourth Open
  // drops values[0] and the fifth drops values[1], leaving 2, 3 and 4.
  for (int i = 0; i < 5; ++i) values.push_back(*sessions.Open(t0 + seconds(i)));
  EXPECT_EQ(sessions.Count(), 3u);
  const Clock::time_point later = t0 + seconds(10);
  EXPECT_FALSE(sessions.Admits(values[0], later));
  EXPECT_FALSE(sessions.Admits(values[1], later));
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(sessions.Admits(values[i], later)) << i;
  // Ending one leaves the others.
  sessions.Close(values[3]);
  EXPECT_FALSE(sessions.Admits(values[3], later));
  EXPECT_TRUE(sessions.Admits(values[2], later));
  EXPECT_TRUE(sessions.Admits(values[4], later));
}

TEST(LoginSessions, TakesNoCookieButAnOpenSessionsOwnValue) {
  web::LoginSessions sessions;
  const Clock::time_point t0 = Clock::now();
  const std::string good = *sessions.Open(t0);
  std::string upper = good;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  // Swaps one character for a different hex digit ('7' becomes '0', '0' becomes '1'), so the
  // result keeps its length and alphabet and can be refused only for not matching.
  const auto changed = [&](std::size_t at) {
    std::string s = good;
    s[at] = s[at] == '0' ? '1' : '0';
    return s;
  };
  // The capitals row falls back to a changed digit because a value made up of decimal digits alone
  // has no capital form and would still be the good one. The NUL row keeps the length at 64 by
  // building its last character with an explicit count; a plain literal would end at the NUL and
  // add nothing.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"empty", ""},
      {"the token itself", kToken},
      {"one digit short", good.substr(1)},
      {"one digit more", good + "0"},
      {"its first digit changed", changed(0)},
      {"its last digit changed", changed(63)},
      {"in capitals", upper == good ? changed(5) : upper},
      {"not hex", std::string(64, 'g')},
      {"with a NUL", good.substr(0, 63) + std::string(1, '\0')},
      {"twice", good + good},
      {"quoted", "\"" + good + "\""},
  };
  // Asked at the moment the session opened, so no refusal can be put down to expiry. The good
  // value is asked for afterwards to show that the wrong ones did not disturb it.
  for (const auto& [what, cookie] : cases) EXPECT_FALSE(sessions.Admits(cookie, t0)) << what;
  EXPECT_TRUE(sessions.Admits(good, t0));
  sessions.Close(changed(10));  // a wrong value ends nothing
  EXPECT_TRUE(sessions.Admits(good, t0));
}

// The comparison takes as long whichever byte differs: an early return
// would make a difference in the first byte many times quicker than one in
// the last. The fastest of many rounds is compared, each case timed in
// turn, so a busy machine slows both alike.
TEST(LoginSessions, ComparesInTheSameTimeWhereverTheValuesDiffer) {
  web::LoginSessions::Value a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(i * 7 + 1);
  web::LoginSessions::Value first = a, last = a;
  // Flipping a single bit guarantees a differing byte whatever the pattern holds there.
  first[0] ^= 0x40;
  last[a.size() - 1] ^= 0x40;
  const auto time = [&](const web::LoginSessions::Value& b) {
    const auto start = Clock::now();
    // Adding up the results gives the calls a use, so the loop cannot simply be optimised away,
    // and it also confirms that neither altered value compares equal.
    int same = 0;
    for (int i = 0; i < 20000; ++i) same += web::LoginSessions::Same(a, b) ? 1 : 0;
    EXPECT_EQ(same, 0);
    return Clock::now() - start;
  };
  Clock::duration fastestFirst = Clock::duration::max(), fastestLast = Clock::duration::max();
  for (int round = 0; round < 30; ++round) {
    fastestFirst = std::min(fastestFirst, time(first));
    fastestLast = std::min(fastestLast, time(last));
  }
  // Last over first: a comparison that stops early from the front pushes this well above 2, and
  // one that scans from the back pushes it below 0.5. Hence both limits.
  const double ratio = std::chrono::duration<double>(fastestLast) / std::chrono::duration<double>(fastestFirst);
  EXPECT_LT(ratio, 2.0) << "a difference in the last byte took " << ratio << " times as long as one in the first";
  EXPECT_GT(ratio, 0.5) << ratio;
  // Without this, a Same that returned false for everything would pass the timing checks.
  EXPECT_TRUE(web::LoginSessions::Same(a, a));
}

TEST(LoginThrottle, AllowsItsBoundOfFailuresInAMinuteThenNoneUntilTheOldestIsAMinuteOld) {
  web::LoginThrottle throttle;
  const Clock::time_point t0 = Clock::now();
  for (std::size_t i = 0; i < web::LoginThrottle::kMost; ++i) {
    // Wait only asks; it is Failed that records. Failure i lands at t0 + i seconds, so the places
    // come free one at a time later on.
    EXPECT_EQ(throttle.Wait(t0 + seconds(i)), seconds(0)) << i;
    throttle.Failed(t0 + seconds(i));
  }
  // The oldest failure is at t0 and stops counting at t0 + 60 s, so at 10 s there are 50 left.
  EXPECT_EQ(throttle.Wait(t0 + seconds(10)), seconds(50));
  // Half a second remains. Rounding down would give 0, which means a login may be tried now.
  EXPECT_EQ(throttle.Wait(t0 + std::chrono::milliseconds(59500)), seconds(1));  // rounded up
  EXPECT_EQ(throttle.Wait(t0 + seconds(60)), seconds(0));
  // At 60 s the failure from t0 has lapsed and freed one place, and this one fills it. The oldest
  // is now the one from t0 + 1 s, which lapses at 61 s, hence a wait of 1.
  throttle.Failed(t0 + seconds(60));
  EXPECT_EQ(throttle.Wait(t0 + seconds(60)), seconds(1)) << "the second failure is a minute old a second later";
}

TEST(LoginForm, TakesExactlyOneTokenFieldOfAFormBody) {
  constexpr char kForm[] = "application/x-www-form-urlencoded";
  // An empty token and a refused form are different results, so the expected token is optional.
  // The text in said is read only for refusals.
  struct Case {
    std::string what, type, body;
    std::optional<std::string> token;  // nothing: refused
    std::string said;
  };
  // The percent-encoded row fixes the order of work: split on & and = first, then decode once. Its
  // %26 and %3D become part of the token instead of starting a new field, and %25c gives "%c"
  // without being decoded again. An empty token is a well-formed form, left for the token
  // comparison to reject. The oversize body is six bytes over the limit, the length of "token=".
  const std::vector<Case> cases{
      {"the field", kForm, "token=abc-123", "abc-123", ""},
      {"with a charset", "application/x-www-form-urlencoded; charset=UTF-8", "token=abc", "abc", ""},
      {"the type in capitals", "Application/X-WWW-Form-Urlencoded", "token=abc", "abc", ""},
      {"percent-encoded", kForm, "token=a%2Bb%25c%26d%3De", "a+b%c&d=e", ""},
      {"a plus for a space", kForm, "token=a+b", "a b", ""},
      {"an empty pair beside it", kForm, "&token=abc&", "abc", ""},
      {"an empty token", kForm, "token=", "", ""},
      {"no field", kForm, "", std::nullopt, "one field, token"},
      {"another field", kForm, "password=abc", std::nullopt, "one field, token"},
      {"an extra field", kForm, "token=abc&next=/x", std::nullopt, "one field, token"},
      {"the token twice", kForm, "token=abc&token=abc", std::nullopt, "one field, token"},
      {"a name only", kForm, "token", "", ""},
      {"a bad escape", kForm, "token=a%zz", std::nullopt, "two hex digits"},
      {"a cut escape", kForm, "token=a%4", std::nullopt, "two hex digits"},
      {"a % at the end", kForm, "token=a%", std::nullopt, "two hex digits"},
      {"oversize", kForm, "token=" + std::string(web::LoginForm::kMostBytes, 'a'), std::nullopt, "at most"},
      {"text/plain", "text/plain", "token=abc", std::nullopt, "x-www-form-urlencoded"},
      {"multipart", "multipart/form-data; boundary=x", "token=abc", std::nullopt, "x-www-form-urlencoded"},
      {"JSON", "application/json", "{\"token\":\"abc\"}", std::nullopt, "x-www-form-urlencoded"},
      {"no type", "", "token=abc", std::nullopt, "x-www-form-urlencoded"},
      {"a longer type", "application/x-www-form-urlencodedx", "token=abc", std::nullopt, "x-www-form-urlencoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<std::string> token = web::LoginForm::Token(c.type, c.body);
    if (c.token) {
      ASSERT_TRUE(Succeeded(token));
      EXPECT_EQ(*token, *c.token);
    } else {
      EXPECT_TRUE(FailedWith(token, c.said));
    }
  }
}

TEST(LoginForm, GoesOnOnlyToAPathOfThisServer) {
  // Whatever is not kept becomes "/". Browsers read a leading // as the start of a host name and
  // treat a backslash like a slash, so either could lead off this server; a line break could add a
  // header to the redirect. The login and logout paths are matched whole, after the query is cut
  // off, which is why /login-help stays.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/", "/"},
      {"/records?reader=300&text=A%20B", "/records?reader=300&text=A%20B"},
      {"/api/status", "/api/status"},
      {"//evil.example/", "/"},
      {"/\\evil.example", "/"},
      {"/a\\b", "/"},
      {"https://evil.example/", "/"},
      {"evil.example", "/"},
      {"", "/"},
      {"/a b", "/"},
      {"/a\r\nSet-Cookie: x=1", "/"},
      {"/caf\xC3\xA9", "/"},
      {"/login", "/"},
      {"/login?next=/records", "/"},
      {"/logout", "/"},
      {"/login-help", "/login-help"},
  };
  for (const auto& [target, kept] : cases) EXPECT_EQ(web::LoginForm::LocalTarget(target), kept) << target;
}

TEST(LoginForm, ThePageHoldsAFormToTheLoginAndShowsItsTextsAsText) {
  const std::string page = web::LoginForm::Page("/records?text=<b>", "<script>alert(1)</script>");
  // The target sits inside the next parameter of another URL, so its own /, ?, = and angle
  // brackets are percent-encoded; left bare they could be misread as part of the outer address or
  // the markup.
  EXPECT_NE(page.find("<form method=\"post\" action=\"/login?next=%2Frecords%3Ftext%3D%3Cb%3E\">"), std::string::npos)
      << page;
  EXPECT_NE(page.find("name=\"token\" type=\"password\""), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // Covers the whole page: the message must be escaped, and the form must bring no script of its
  // own.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // A plain substring check, so it rules out style elements and attributes and also a link whose
  // rel is "stylesheet".
  EXPECT_EQ(page.find("style"), std::string::npos);
  // Page applies the local-target rule itself, so a caller may hand it an unchecked target: this
  // one falls back to "/", encoded as %2F.
  EXPECT_NE(web::LoginForm::Page("//evil.example").find("action=\"/login?next=%2F\""), std::string::npos);
}

// The gate asked directly: a browser's requests as its pages make them.
class Gate : public ::testing::Test {
 protected:
  // Path and target are set alike, so a query given here appears in both; a test that needs them
  // to differ sets target afterwards. The Accept value marks the request as a browser's, and the
  // host must agree with the default origin in Post.
  web::LoginGate::Asked Get(std::string_view path, std::string_view cookie = {}) {
    web::LoginGate::Asked a;
    a.method = "GET";
    a.path = path;
    a.target = path;
    a.cookie = cookie;
    a.host = "127.0.0.1:8080";
    a.accept = "text/html,application/xhtml+xml";
    return a;
  }
  // Builds on Get for the host and Accept header. Path goes without the query, while target
  // carries it, as in /login?next=%2F.
  web::LoginGate::Asked Post(std::string_view path, std::string_view target, std::string_view body,
                             std::string_view origin = "http://127.0.0.1:8080") {
    web::LoginGate::Asked a = Get(path);
    a.method = "POST";
    a.target = target;
    a.origin = origin;
    a.contentType = "application/x-www-form-urlencoded";
    a.body = body;
    return a;
  }
  // Takes the first header whose name matches exactly, case included. A missing header and an
  // empty one both give "".
  static std::string HeaderOf(const web::HttpResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return "";
  }
  // The session a login with the right token opens, from its cookie.
  std::string LogIn(Clock::time_point at) {
    const std::string body = std::string("token=") + kToken;
    // Answer returns a response when the gate deals with the request itself, and nothing when the
    // request may go on to the station. The tests below read an empty result as "let through".
    std::optional<web::HttpResponse> r = gate.Answer(Post("/login", "/login?next=%2F", body), at);
    EXPECT_TRUE(r && r->status == 303);
    const std::string cookie = r ? HeaderOf(*r, "Set-Cookie") : "";
    // Keeps the name=value pair before the attributes, which is what a browser sends back in its
    // Cookie header. If no cookie was set this is an empty string.
    return cookie.substr(0, cookie.find(';'));
  }

  // Each test gets a new fixture and so a new gate, with no sessions or failed logins carried
  // over. Times are passed in as offsets from t0, so nothing has to sleep.
  web::LoginGate gate{web::AccessToken(kToken)};
  Clock::time_point t0 = Clock::now();
};

TEST_F(Gate, AWrongTokenIsCountedAndOnceTheBoundIsFullNotEvenTheRightOneIsTried) {
  for (std::size_t i = 0; i < web::LoginThrottle::kMost; ++i) {
    const std::optional<web::HttpResponse> r = gate.Answer(Post("/login", "/login", "token=guess"), t0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_NE(r->body.find("That is not this station"), std::string::npos);
    EXPECT_NE(r->body.find("<form"), std::string::npos);
  }
  const std::string right = std::string("token=") + kToken;
  const std::optional<web::HttpResponse> held = gate.Answer(Post("/login", "/login", right), t0 + seconds(1));
  ASSERT_TRUE(held);
  // The token is right but the failures at t0 still fill the bound, so it is turned away untested.
  // Retry-After is 60 - 1 = 59 seconds, and no cookie is handed out.
  EXPECT_EQ(held->status, 429);
  EXPECT_EQ(HeaderOf(*held, "Retry-After"), "59");
  EXPECT_TRUE(HeaderOf(*held, "Set-Cookie").empty());
  // A malformed login compares nothing and so counts nothing.
  EXPECT_EQ(gate.Answer(Post("/login", "/login", "pass=x"), t0 + seconds(1))->status, 400);
  // The failures were all recorded at t0, so they lapse together at 60 s and the same body now
  // logs in.
  EXPECT_EQ(gate.Answer(Post("/login", "/login", right), t0 + seconds(60))->status, 303);
}

TEST_F(Gate, APostFromAnotherOriginIsRefusedBeforeItsTokenIsLookedAt) {
  const std::string right = std::string("token=") + kToken;
  const std::string session = LogIn(t0);
  // The origin must match the host, port included, with the scheme's case ignored. An absent
  // origin is accepted, as from a client that sends none, but the literal "null", which browsers
  // send for an opaque origin, is not. The last row would slip past a comparison by prefix.
  const std::vector<std::pair<std::string, int>> origins{
      {"http://127.0.0.1:8080", 303},
      {"HTTP://127.0.0.1:8080", 303},
      {"", 303},
      {"http://evil.example", 403},
      {"http://127.0.0.1:8081", 403},
      {"null", 403},
      {"http://127.0.0.1", 403},
      {"http://127.0.0.1:8080.evil.example", 403},
  };
  for (const auto& [origin, status] : origins) {
    SCOPED_TRACE(origin);
    // The token is right in every row, so a 403 can come only from the origin.
    EXPECT_EQ(gate.Answer(Post("/login", "/login", right, origin), t0)->status, status);
    web::LoginGate::Asked logout = Post("/logout", "/logout", "", origin);
    logout.cookie = "orvik_session=" + session.substr(session.find('=') + 1);
    // Logout is tried only with the refused origins: an accepted one would end the session that
    // the check after the loop relies on.
    if (status == 403) {
      EXPECT_EQ(gate.Answer(logout, t0)->status, 403);
    }
  }
  EXPECT_FALSE(gate.Answer(Get("/", session), t0)) << "a refused logout ended the session";
}

TEST_F(Gate, ACookieAdmitsUntilLogoutAmongOtherCookiesAndOnlyWhereItsSessionIsOpen) {
  const std::string session = LogIn(t0);
  ASSERT_EQ(session.rfind("orvik_session=", 0), 0u) << session;
  const std::string value = session.substr(session.find('=') + 1);
  // The third cookie puts a stale pair of the same name before the good one, so the gate has to
  // look past the first orvik_session it finds.
  for (const std::string& cookie : {session, "theme=dark; " + session, "orvik_session=0000; " + session + "; x=y"})
    EXPECT_FALSE(gate.Answer(Get("/records", cookie), t0)) << cookie;
  // The vector type is spelled out because the list mixes literals with strings. Values that are
  // not open sessions fail, and so does a right value under another name, even one that differs by
  // a trailing space.
  for (const std::string& cookie :
       std::vector<std::string>{"", std::string("orvik_session=") + kToken, "orvik_session=", "other_session=" + value,
                                "orvik_session =" + value}) {
    const std::optional<web::HttpResponse> r = gate.Answer(Get("/records?x=1", cookie), t0);
    ASSERT_TRUE(r) << cookie;
    EXPECT_EQ(r->status, 401);
    // The form remembers the whole target asked for, query included, so the login can lead back to
    // it.
    EXPECT_NE(r->body.find("action=\"/login?next=%2Frecords%3Fx%3D1\""), std::string::npos) << r->body;
  }

  web::LoginGate::Asked logout = Post("/logout", "/logout", "");
  logout.cookie = session;
  const std::optional<web::HttpResponse> out = gate.Answer(logout, t0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 303);
  EXPECT_EQ(HeaderOf(*out, "Location"), "/");
  // Max-Age=0 makes the browser delete its cookie, and Path has to equal the one it was set with
  // or the stored cookie would stay.
  EXPECT_EQ(HeaderOf(*out, "Set-Cookie"), "orvik_session=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict");
  // Sending the old cookie again fails too: the session is ended in the gate's table, not just
  // forgotten by the browser.
  EXPECT_EQ(gate.Answer(Get("/", session), t0)->status, 401);
  EXPECT_EQ(gate.Answer(logout, t0)->status, 401) << "a second logout with the ended session";
}

TEST_F(Gate, AScriptWithTheBearerHeaderIsLetThroughAndOneWithoutGetsTextNotTheForm) {
  web::LoginGate::Asked script = Get("/api/status");
  // Accept without HTML is what sets a script apart from the browser requests Get makes by
  // default.
  script.accept = "application/json";
  const std::optional<web::HttpResponse> refused = gate.Answer(script, t0);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body.find("<form"), std::string::npos);
  EXPECT_EQ(HeaderOf(*refused, "WWW-Authenticate"), "Bearer realm=\"orvik\"");
  const std::string bearer = std::string("Bearer ") + kToken;
  script.authorization = bearer;
  // The header alone is enough; no login or cookie is involved.
  EXPECT_FALSE(gate.Answer(script, t0));
  script.authorization = "Bearer wrong";
  EXPECT_EQ(gate.Answer(script, t0)->status, 401);
  // A HEAD from a browser is answered without the form.
  web::LoginGate::Asked head = Get("/");
  head.method = "HEAD";
  EXPECT_EQ(gate.Answer(head, t0)->body.find("<form"), std::string::npos);
}

TEST_F(Gate, GetLoginShowsTheFormOrSendsOneWhoIsInOn) {
  web::LoginGate::Asked form = Get("/login");
  form.target = "/login?next=%2Freaders";
  const std::optional<web::HttpResponse> shown = gate.Answer(form, t0);
  ASSERT_TRUE(shown);
  // The form comes with 401 even when /login itself is asked for, the same status as on any other
  // page without a session.
  EXPECT_EQ(shown->status, 401);
  EXPECT_NE(shown->body.find("action=\"/login?next=%2Freaders\""), std::string::npos) << shown->body;
  const std::string session = LogIn(t0);
  form.cookie = session;
  const std::optional<web::HttpResponse> in = gate.Answer(form, t0);
  ASSERT_TRUE(in);
  // The same request, now with an open session, skips the form and redirects to next in decoded
  // form: %2Freaders becomes /readers.
  EXPECT_EQ(in->status, 303);
  EXPECT_EQ(HeaderOf(*in, "Location"), "/readers");
}

}  // namespace
