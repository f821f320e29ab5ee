// A moment a user gives to bound the records by time (export --since, the
// station's since and until filters), read strictly and turned into the
// form records are stored in: YYYY-MM-DDTHH:MM:SS in the reader's time,
// which is this machine's local time (the reader's clock is set from it).
//
// Taken: a date (2025-06-02, its midnight), or a date and a time joined by
// T or a blank, with or without seconds (2025-06-02T08:30,
// 2025-06-02 08:30:15). A time may end in a zone: Z, +02:00, +0200 or +02
// (or -): the moment is then turned into local time; without one it is
// local time already. Refused: anything else, a month, day, hour, minute or
// second out of its range (2025-13-45, 2025-02-30), digits missing
// (2025-6-2), other orders (06/02/2025) and words (yesterday).
#pragma once

#include <optional>
#include <string>
#include <string_view>


namespace store {

// The forms that are taken, for a refusal to name.
extern const char kTimestampForms[];

// The stored form, or nothing when the text is not one of the forms.
std::optional<std::string> TimestampBound(std::string_view text);

}  // namespace store
