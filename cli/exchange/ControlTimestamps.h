// The moment a ComInput names, read back from the control's date and time
// texts. The program always asks the control for date format 4 (yyyymmdd)
// and time format 3 (hh:mm:ss am), which keep every field, so every row
// carries its moment to the second; it writes ISO 8601 from them, or, for
// the user's own formats, the texts the control gives in them, made from
// the moment by the control's own date and time code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The formats that keep every field of the moment.
constexpr int kLosslessDateFormat = 4;
constexpr int kLosslessTimeFormat = 3;

struct ControlMoment {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

  std::string IsoDate() const;       // 2025-06-02
  std::string IsoTime() const;       // 13:21:00
  std::string IsoTimestamp() const;  // 2025-06-02T13:21:00
};

// The date of a text in vFormatDate 0-8 (two-digit years below 95 are 20yy,
// the others 19yy, as the reader's clock counts them).
std::optional<ControlMoment> DateOf(std::string_view text, int dateFormat);
// The control's date and time texts for the moment in vFormatDate
// `dateFormat` and vFormatTime `timeFormat` (a time format without seconds
// rounds the minute, and the date follows it past midnight).
struct ControlTexts {
  std::string date;
  std::string time;
};
ControlTexts TextsIn(const ControlMoment& moment, int dateFormat, int timeFormat);

// The moment of a date text and a time text, when the time format names the
// second and the half of the day: only format 3 (hh:mm:ss am) does.
std::optional<ControlMoment> MomentOf(std::string_view date, int dateFormat, std::string_view time, int timeFormat);

}  // namespace cli
