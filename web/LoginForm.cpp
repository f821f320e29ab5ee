/*
 * Fields splits the raw text on & and = first and decodes each half afterwards, so an encoded
 * separator stays part of its value. Token adds the login's own demands: content type, then size,
 * then exactly one field. LocalTarget filters where a login may lead, and Page runs its target
 * through it again, so the form never carries an unfiltered one. Nothing is kept between calls.
 */
#include "web/LoginForm.h"

#include <cctype>

#include "web/HtmlText.h"

namespace web {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> Decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Both digits must lie inside the text: in "%41" i + 2 is 2 and the size 3, so it decodes to
      // 'A', while "%4" gives -1 and fails.
      const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return Failure{"a % in the form is not followed by two hex digits"};
      out += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Result<std::vector<std::pair<std::string, std::string>>> LoginForm::Fields(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> fields;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // Without a further & the rest becomes empty, which ends the loop; npos + 1 would wrap to 0
    // and start the same text again.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    Result<std::string> name = Decoded(pair.substr(0, eq));
    // A field without = counts as a name with an empty value.
    Result<std::string> value = Decoded(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name) return Failure{name.Error()};
    if (!value) return Failure{value.Error()};
    fields.emplace_back(std::move(*name), std::move(*value));
  }
  return fields;
}

Result<std::string> LoginForm::Token(std::string_view contentType, std::string_view body) {
  // Parameters such as "; charset=utf-8" are cut off, and case is ignored, before the comparison.
  const std::string type = Lower(contentType.substr(0, contentType.find(';')));
  const std::size_t end = type.find_last_not_of(" \t");
  if (end == std::string::npos || type.substr(0, end + 1) != "application/x-www-form-urlencoded")
    return Failure{"a login is sent as application/x-www-form-urlencoded"};
  if (body.size() > kMostBytes) return Failure{"a login's body holds at most " + std::to_string(kMostBytes) + " bytes"};
  Result<std::vector<std::pair<std::string, std::string>>> fields = Fields(body);
  if (!fields) return Failure{fields.Error()};
  if (fields->size() != 1 || (*fields)[0].first != "token")
    return Failure{"a login has one field, token, and nothing else"};
  return std::move((*fields)[0].second);
}

std::string LoginForm::LocalTarget(std::string_view target) {
  const auto local = [&] {
    if (target.empty() || target[0] != '/' || (target.size() > 1 && (target[1] == '/' || target[1] == '\\')))
      return false;
    // Spaces, control characters and bytes from 0x7F up are refused, so the result can go into a
    // Location header without breaking its line.
    for (const char c : target)
      if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F || c == '\\') return false;
    // Query and fragment are cut off before the comparison, so "/login?next=/x" also falls back to
    // "/", which keeps a login from leading to the form again.
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    return path != "/login" && path != "/logout";
  };
  return local() ? std::string(target) : std::string("/");
}

std::string LoginForm::Page(std::string_view target, std::string_view problem) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Orvik station: log in</title></head>\n<body><main><h1>Orvik station</h1>\n"
      "<p>This station asks for its access token (the first line of the file given to --http-token-file).</p>\n";
  if (!problem.empty()) page += "<p class=\"problem\" role=\"alert\">" + HtmlText(problem) + "</p>\n";
  page += "<form method=\"post\" action=\"" + HtmlText("/login?next=" + UrlParameter(LocalTarget(target))) +
          "\"><label for=\"token\">Access token</label> "
          "<input id=\"token\" name=\"token\" type=\"password\" autocomplete=\"current-password\" required autofocus> "
          "<button type=\"submit\">Log in</button></form>\n</main></body></html>\n";
  return page;
}

}  // namespace web
