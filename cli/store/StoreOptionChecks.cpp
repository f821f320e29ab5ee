/*
 * Builds the validators for time and database options. Each one returns an empty string to accept
 * a value and a message to refuse it; the time check also rewrites the value in place, so what
 * follows sees the converted form.
 */
#include "cli/store/StoreOptionChecks.h"

#include <sys/stat.h>

#include <optional>

#include "store/PostgresAddress.h"
#include "store/TimestampBound.h"

namespace cli {
namespace {

// The scheme of a text that begins like a URI (letters, digits, + - . then
// "://"), or "" when it does not.
std::string Scheme(const std::string& text) {
  const std::size_t end = text.find("://");
  if (end == std::string::npos || end == 0) return "";
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return "";
  }
  return text.substr(0, end);
}

}  // namespace

CLI::Validator TimestampOption() {
  return CLI::Validator(
      [](std::string& input) -> std::string {
        const std::optional<std::string> bound = store::TimestampBound(input);
        if (!bound) return "'" + input + "' is not a date or a date and time; give " + store::kTimestampForms;
        input = *bound;
        return std::string();
      },
      "");
}

CLI::Validator DatabaseOption(const std::string& expected) {
  return CLI::Validator(
      [expected](std::string& input) -> std::string {
        if (input.empty()) return "is empty; give " + expected;
        // This has to come before the scheme check, which would refuse PostgreSQL URIs as well.
        if (store::PostgresAddress::Names(input)) return std::string();
        if (const std::string scheme = Scheme(input); !scheme.empty())
          return "'" + scheme + "://' is not a database scheme (postgresql:// or postgres://); give " + expected;
        struct stat st {};
        // back() relies on the empty check above. A path that stat cannot find passes, so a
        // database yet to be made can be named.
        if (input.back() == '/' || (::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
          return "'" + input + "' is a directory; give " + expected;
        return std::string();
      },
      "");
}

}  // namespace cli
