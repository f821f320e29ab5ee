#include "store/PostgresAddress.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <utility>

namespace store {

namespace {

using Span = std::pair<std::size_t, std::size_t>;  // start, length

bool IsUri(std::string_view text) { return text.starts_with("postgresql://") || text.starts_with("postgres://"); }

// libpq's connection keywords (host, dbname, password, ...).
const std::set<std::string, std::less<>>& Keywords() {
  static const std::set<std::string, std::less<>> keywords = [] {
    std::set<std::string, std::less<>> out;
    char* error = nullptr;
    if (PQconninfoOption* options = PQconninfoParse("", &error)) {
      for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) out.insert(o->keyword);
      PQconninfoFree(options);
    }
    PQfreemem(error);
    return out;
  }();
  return keywords;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// libpq's reason as one line.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Where a URI writes passwords, read as libpq reads it: the user part runs
// from the scheme to the first "@" before any "/", its password from its
// first ":"; and every password= of the query, to the next "&". `misread`
// is set when libpq would read the user part otherwise than the user meant
// (an unencoded "@" or "/" in the password); then the span reaches to the
// last "@", so that no piece of it shows.
std::vector<Span> UriPasswordSpans(std::string_view uri, bool& misread) {
  std::vector<Span> spans;
  misread = false;
  const std::size_t start = uri.find("://") + 3;
  const std::size_t stop = uri.find_first_of("@/", start);
  const std::size_t colon = uri.find(':', start);
  const std::size_t lastAt = uri.rfind('@');
  if (stop != std::string_view::npos && uri[stop] == '@') {
    if (colon < stop) spans.emplace_back(colon + 1, stop - colon - 1);
    const std::size_t hostEnd = uri.find_first_of("/?", stop + 1);
    misread = uri.find('@', stop + 1) < hostEnd;
  } else if (colon < stop && lastAt != std::string_view::npos && lastAt > stop) {
    misread = uri.find('?', stop) > lastAt;
  }
  if (misread && colon < lastAt) spans.emplace_back(colon + 1, lastAt - colon - 1);
  constexpr std::string_view kKey = "password=";
  for (std::size_t p = uri.find(kKey); p != std::string_view::npos; p = uri.find(kKey, p + 1)) {
    if (p == 0 || (uri[p - 1] != '?' && uri[p - 1] != '&')) continue;
    const std::size_t value = p + kKey.size();
    std::size_t end = uri.find('&', value);
    if (end == std::string_view::npos) end = uri.size();
    spans.emplace_back(value, end - value);
  }
  return spans;
}

// Where a key=value text writes its password: the value of every password
// key, quoted ('...', with \ escapes) or up to the next blank; to the end
// when a quote is never closed or the text goes on other than as key=value.
std::vector<Span> KeywordPasswordSpans(std::string_view text) {
  std::vector<Span> spans;
  std::size_t i = 0;
  const auto blank = [&](std::size_t at) { return at < text.size() && std::isspace(static_cast<unsigned char>(text[at])); };
  while (i < text.size()) {
    while (blank(i)) ++i;
    const std::size_t key = i;
    while (i < text.size() && text[i] != '=' && !blank(i)) ++i;
    const std::string_view keyword = text.substr(key, i - key);
    while (blank(i)) ++i;
    if (i >= text.size() || text[i] != '=') {
      // Not libpq's text from here on: what follows a password may be the
      // rest of it.
      if (!spans.empty() && key < text.size()) spans.emplace_back(key, text.size() - key);
      break;
    }
    ++i;
    while (blank(i)) ++i;
    const std::size_t value = i;
    if (i < text.size() && text[i] == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i)
        if (text[i] == '\\') ++i;
      i = std::min(i + 1, text.size());
    } else {
      for (; i < text.size() && !blank(i); ++i)
        if (text[i] == '\\') ++i;
      i = std::min(i, text.size());
    }
    if (keyword == "password") spans.emplace_back(value, i - value);
  }
  return spans;
}

// The text with every "quoted" token replaced by "***".
std::string WithoutQuotedTokens(const std::string& text) {
  std::string out;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      out += c;
      if (!quoted) out += "***";
      quoted = !quoted;
    } else if (!quoted) {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool PostgresAddress::Names(std::string_view target) {
  if (IsUri(target)) return true;
  std::size_t i = 0;
  while (i < target.size() && std::isspace(static_cast<unsigned char>(target[i]))) ++i;
  const std::size_t key = i;
  while (i < target.size() && (std::isalnum(static_cast<unsigned char>(target[i])) || target[i] == '_')) ++i;
  const std::string_view keyword = target.substr(key, i - key);
  while (i < target.size() && std::isspace(static_cast<unsigned char>(target[i]))) ++i;
  return i < target.size() && target[i] == '=' && Keywords().contains(keyword);
}

PostgresAddress::PostgresAddress(std::string text) : text_(std::move(text)) {
  bool misread = false;
  std::vector<Span> spans = IsUri(text_) ? UriPasswordSpans(text_, misread) : KeywordPasswordSpans(text_);
  // Misread, the user part's own span is a piece of the wider one.
  if (misread && spans.size() > 1 && IsUri(text_) && spans[0].first == spans[1].first) spans.erase(spans.begin());
  for (const auto& [start, length] : spans) {
    const std::string raw = text_.substr(start, length);
    secrets_.push_back(raw);
    if (IsUri(text_)) secrets_.push_back(PercentDecoded(raw));
  }

  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(text_.c_str(), &parseError);
  if (misread) {
    refusal_ = "a password in the user part must be written percent-encoded (%40 for @, %2F for /)";
  } else if (options != nullptr) {
    std::string password;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
      if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) password = o->val;
    secrets_.push_back(password);
    password_ = password;
  } else {
    refusal_ = parseError ? OneLine(parseError) : std::string("out of memory");
    // libpq quotes the token it could not read, which may be a piece of a
    // password.
    if (!spans.empty()) refusal_ = WithoutQuotedTokens(refusal_);
  }
  PQconninfoFree(options);
  PQfreemem(parseError);

  std::erase_if(secrets_, [](const std::string& s) { return s.empty(); });
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
  refusal_ = Masked(refusal_);

  // From the last span, so that the earlier positions stay right.
  std::sort(spans.begin(), spans.end());
  shown_ = text_;
  std::size_t limit = shown_.size();
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    if (it->first >= limit) continue;  // inside a span already masked
    const std::size_t end = std::min(it->first + it->second, limit);
    shown_.replace(it->first, end - it->first, "***");
    limit = it->first;
  }
  shown_ = Masked(shown_);
}

std::string PostgresAddress::Masked(std::string text) const {
  for (const std::string& secret : secrets_)
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  return text;
}

Result<std::string> PostgresAddress::Password() const {
  if (!password_) return Failure{refusal_};
  return *password_;
}

}  // namespace store
