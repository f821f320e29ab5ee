// The moment a ComInput names, read back from the control's date and time
// texts. The program asks the control for date format 4 (yyyymmdd) and time
// format 3 (hh:mm:ss am), which keep every field, and writes ISO 8601 from
// them; with the user's own formats it writes the control's texts and reads
// the moment from them only where they name it to the second.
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
// The moment of a date text and a time text, when the time format names the
// second and the half of the day: only format 3 (hh:mm:ss am) does.
std::optional<ControlMoment> MomentOf(std::string_view date, int dateFormat, std::string_view time, int timeFormat);

}  // namespace cli
