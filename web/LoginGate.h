// Who may ask a server that has a token: a request carries the token
// ("Authorization: Bearer ...", for scripts) or the cookie of a session a
// login opened (for a browser, whose event stream cannot send a header);
// any other gets 401, and a browser asking for a page gets the login form
// as that 401's body, so the station can be reached.
//
//   POST /login?next=TARGET   token=... (a form): the right token opens a
//                             session, sets its cookie (HttpOnly,
//                             SameSite=Strict, Path=/, Max-Age of the
//                             session's lifetime) and answers 303 to
//                             TARGET, a local path only; a wrong one is 401
//                             with the form again, counted by the throttle
//                             (429 once it is full)
//   POST /logout              ends the session of its cookie, clears the
//                             cookie and answers 303 to /
//   GET /login?next=TARGET    the form (or, for one who is in, 303 to TARGET)
//
// A POST whose Origin is not this server's own (the Host it was asked by)
// is refused 403, so a page of another site cannot log a browser in or
// out. Nothing the gate answers tells more than "in" or "not in".
//
// Used on the web server's one thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/AccessToken.h"
#include "web/HttpResponse.h"
#include "web/LoginSessions.h"
#include "web/LoginThrottle.h"

namespace web {

class LoginGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr char kCookie[] = "orvik_session";

  // What the gate looks at: the request's method and path, its target as
  // sent (the path with its query) and a few of its headers ("" when
  // absent); for the gate's own POSTs, the body.
  struct Asked {
    std::string_view method;
    std::string_view path;
    std::string_view target;
    std::string_view authorization;
    std::string_view cookie;
    std::string_view origin;
    std::string_view host;
    std::string_view accept;
    std::string_view contentType;
    std::string_view body;
    bool bodyTooLong = false;  // more than LoginForm::kMostBytes came
  };

  explicit LoginGate(AccessToken token, std::size_t sessions = LoginSessions::kMost)
      : token_(std::move(token)), sessions_(sessions) {}

  // Whether the gate answers this request itself, after its body.
  static bool Answers(std::string_view method, std::string_view path);

  // The gate's own answer, or nothing when the request is let through to
  // the site; then `session`, when given, says whether it came in on a
  // login's cookie (its pages offer to log out).
  std::optional<HttpResponse> Answer(const Asked& asked, Clock::time_point now, bool* session = nullptr);

 private:
  // Whether the request carries the token or an open session's cookie;
  // `session` set when the cookie let it in.
  bool Admitted(const Asked& asked, Clock::time_point now, bool* session = nullptr);
  HttpResponse Login(const Asked& asked, Clock::time_point now);
  HttpResponse Logout(const Asked& asked, Clock::time_point now);
  HttpResponse Refused(const Asked& asked, int status, std::string_view problem) const;

  AccessToken token_;
  LoginSessions sessions_;
  LoginThrottle throttle_;
};

}  // namespace web
