// The login form a browser is shown in place of a page when it comes
// without the token: its markup (no script, no style, nothing from another
// host), and what a browser sends from it (POST /login?next=TARGET with
// one field, `token`, as application/x-www-form-urlencoded).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Result.h"

namespace web {

struct LoginForm {
  // The most a login's body may hold: room for any token a token file
  // sensibly holds, percent-encoded.
  static constexpr std::size_t kMostBytes = 4096;

  // The page with the form; after a login it goes on to `target` (a local
  // path, see LocalTarget). `problem`, when given, says why the last try
  // failed.
  static std::string Page(std::string_view target, std::string_view problem = {});

  // The token a login's body gives. A failure says what is wrong: another
  // content type, a malformed body, no `token` field, or another field
  // beside it (the form has one).
  static Result<std::string> Token(std::string_view contentType, std::string_view body);

  // The fields of a form body or a query (name=value pairs joined by &,
  // + for a space, %XX for a byte), in their order; empty pairs skipped.
  // A failure when a %XX is not one.
  static Result<std::vector<std::pair<std::string, std::string>>> Fields(std::string_view text);

  // `target` when it is a path on this server ("/..." of printable ASCII,
  // neither "//" nor a backslash, which a browser could take for another
  // host, and not the login itself), else "/": where a login goes on to is
  // never another site.
  static std::string LocalTarget(std::string_view target);
};

}  // namespace web
