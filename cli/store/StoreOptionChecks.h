// Checks on the options that name a database or bound records by time,
// refused as bad usage (status 2, one line) while the command line is read.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace cli {

// A moment (see store/TimestampBound.h): the value becomes the stored form,
// YYYY-MM-DDTHH:MM:SS in this machine's local time, so that it compares
// with the records' timestamps as text.
CLI::Validator TimestampOption();

// A database: a SQLite file, or a PostgreSQL address (postgresql:// or
// postgres:// URI, libpq's key=value text). Refused: an empty value, any
// other scheme:// (postgress://... is a mistyped address, never a file of
// that name), and a path ending in / or naming a directory. `expected`
// says what belongs there.
CLI::Validator DatabaseOption(const std::string& expected);

}  // namespace cli
