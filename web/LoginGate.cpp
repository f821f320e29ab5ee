/*
 * Answer sends the gate's own POSTs to Login or Logout after the origin check, and puts other
 * requests through Admitted, which accepts either a bearer header or a session cookie. In Login
 * the throttle is asked before the token is compared, a mismatch is reported back to it, and a
 * match opens a session whose value goes out as the cookie that Admitted later looks up. Refused
 * builds the 401 and 429 answers and works out where the browser should go once it is in.
 */
#include "web/LoginGate.h"

#include <cctype>
#include <vector>

#include "web/LoginForm.h"

namespace web {

namespace {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Every value a Cookie header gives the session's cookie (another site of
// the same host may have set one of the name too).
std::vector<std::string_view> SessionCookies(std::string_view header) {
  std::vector<std::string_view> values;
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = Trimmed(header.substr(0, semicolon));
    header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == LoginGate::kCookie) {
      std::string_view value = pair.substr(eq + 1);
      // The size test keeps one lone quote from being taken as both ends of a quoted value.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      values.push_back(value);
    }
  }
  return values;
}

// Whether an Origin header, when there is one, is the server's own: the
// scheme's host and port the ones the request was addressed to.
bool OwnOrigin(std::string_view origin, std::string_view host) {
  if (origin.empty()) return true;  // not a browser's cross-site request
  const std::size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos || host.empty()) return false;
  return SameText(origin.substr(scheme + 3), host);
}

bool WantsPage(const LoginGate::Asked& asked) {
  return asked.method == "GET" && asked.accept.find("text/html") != std::string_view::npos;
}

std::string QueryNext(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return "/";
  Result<std::vector<std::pair<std::string, std::string>>> fields = LoginForm::Fields(target.substr(question + 1));
  if (!fields) return "/";
  for (const auto& [name, value] : *fields)
    if (name == "next") return LoginForm::LocalTarget(value);
  return "/";
}

HttpResponse SeeOther(const std::string& where) {
  HttpResponse r = HttpResponse::Text(303, "see " + where);
  r.headers.emplace_back("Location", where);
  return r;
}

}  // namespace

bool LoginGate::Answers(std::string_view method, std::string_view path) {
  return method == "POST" && (path == "/login" || path == "/logout");
}

bool LoginGate::Admitted(const Asked& asked, Clock::time_point now, bool* session) {
  const bool bearer = !asked.authorization.empty() && token_.Admits(asked.authorization);
  bool cookie = false;
  // Admits stands left of ||, so each value is looked up even after one has matched; a stale or
  // foreign cookie of the same name does not hide the right one.
  for (const std::string_view value : SessionCookies(asked.cookie)) cookie = sessions_.Admits(value, now) || cookie;
  // Set from the cookie alone: a request let in only by its bearer header reports false.
  if (session != nullptr) *session = cookie;
  return bearer || cookie;
}

HttpResponse LoginGate::Refused(const Asked& asked, int status, std::string_view problem) const {
  const bool login = asked.path == "/login";
  // On the login page the destination comes from its next parameter; elsewhere the refused target
  // is itself the destination.
  const std::string next = login ? QueryNext(asked.target) : LoginForm::LocalTarget(asked.target);
  HttpResponse r;
  r.status = status;
  if (WantsPage(asked) || login) {
    r.contentType = "text/html; charset=utf-8";
    r.body = LoginForm::Page(next, problem);
  } else {
    // This replaces the whole response, which is why the WWW-Authenticate header is added
    // afterwards.
    r = HttpResponse::Text(status, "a bearer token is needed (Authorization: Bearer ...), or a login (POST /login)");
  }
  if (status == 401) r.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"orvik\"");
  return r;
}

HttpResponse LoginGate::Login(const Asked& asked, Clock::time_point now) {
  if (asked.bodyTooLong)
    return HttpResponse::Text(413, "a login's body holds at most " + std::to_string(LoginForm::kMostBytes) + " bytes");
  Result<std::string> given = LoginForm::Token(asked.contentType, asked.body);
  if (!given) {
    // The status is chosen by the wording of Token's message, so changing that text in LoginForm
    // could turn a 415 into a 400.
    const bool type = given.Error().find("x-www-form-urlencoded") != std::string::npos;
    return HttpResponse::Text(type ? 415 : 400, given.Error());
  }
  // A malformed form was answered above and does not count as a failure. A full throttle answers
  // before the token is compared, so even the right one has to wait.
  if (const std::chrono::seconds wait = throttle_.Wait(now); wait.count() > 0) {
    HttpResponse r =
        Refused(asked, 429, "Too many failed logins: try again in " + std::to_string(wait.count()) + " seconds.");
    r.headers.emplace_back("Retry-After", std::to_string(wait.count()));
    return r;
  }
  if (!token_.Matches(*given)) {
    throttle_.Failed(now);
    return Refused(asked, 401, "That is not this station's token.");
  }
  const std::optional<std::string> session = sessions_.Open(now);
  if (!session) return HttpResponse::Text(503, "no session could be opened (no random value to be had)");
  HttpResponse r = SeeOther(QueryNext(asked.target));
  r.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=" + *session +
                                           "; Max-Age=" + std::to_string(LoginSessions::kLifetime.count()) +
                                           "; Path=/; HttpOnly; SameSite=Strict");
  return r;
}

HttpResponse LoginGate::Logout(const Asked& asked, Clock::time_point now) {
  // A bearer header alone also passes; then there may be no session to close, and the cookie is
  // cleared all the same.
  if (!Admitted(asked, now)) return Refused(asked, 401, {});
  for (const std::string_view value : SessionCookies(asked.cookie)) sessions_.Close(value);
  HttpResponse r = SeeOther("/");
  // Max-Age=0 has the browser discard the cookie; the name and path must be those Login set, or it
  // would keep the old one.
  r.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict");
  return r;
}

std::optional<HttpResponse> LoginGate::Answer(const Asked& asked, Clock::time_point now, bool* session) {
  if (Answers(asked.method, asked.path)) {
    if (!OwnOrigin(asked.origin, asked.host))
      return HttpResponse::Text(403, "a login or logout is taken only from this station's own pages");
    return asked.path == "/login" ? Login(asked, now) : Logout(asked, now);
  }
  const bool in = Admitted(asked, now, session);
  if (asked.path == "/login" && asked.method == "GET")
    return in ? SeeOther(QueryNext(asked.target)) : Refused(asked, 401, {});
  if (!in) return Refused(asked, 401, {});
  return std::nullopt;
}

}  // namespace web
