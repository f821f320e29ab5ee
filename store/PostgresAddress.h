// The address of a PostgreSQL server as a user writes it: a URI
// (postgresql://user:password@host:port/db?key=value&...) or libpq's
// key=value text (host=... dbname=... password='...'). libpq reads it; this
// knows where a password stands in it, so that no message shows one: in the
// URI's user part, in a password= parameter or key, percent-encoded or not,
// and in libpq's own words about it, a parse error included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"

namespace store {

class PostgresAddress {
 public:
  // True for a text that names a PostgreSQL server rather than a file: a
  // postgresql:// or postgres:// URI, or a text that begins with one of
  // libpq's keywords and "=".
  static bool Names(std::string_view target);

  explicit PostgresAddress(std::string text);

  // The address itself, for libpq only.
  const std::string& Text() const { return text_; }
  // The address as a message shows it: every password replaced by "***".
  const std::string& Shown() const { return shown_; }
  // The text with every form of the address's password replaced by "***".
  std::string Masked(std::string text) const;
  // The password libpq reads from the address, "" when it has none; a
  // failure (masked) when libpq cannot read the address, or would read it
  // otherwise than it is written (a user part whose password holds an
  // unencoded "@" or "/").
  Result<std::string> Password() const;

 private:
  std::string text_;
  std::string shown_;
  std::vector<std::string> secrets_;  // every form of the password, longest first
  std::optional<std::string> password_;
  std::string refusal_;  // why libpq cannot read it, when it cannot
};

}  // namespace store
