// The moment read back from the control's texts: the half of the day from
// the suffix (12 am is midnight, 12 pm noon), two-digit years as the
// reader counts them, every date format, and nothing where the texts do
// not name the second.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/exchange/ControlTimestamps.h"
#include "datetime/DateTime.h"

namespace {

TEST(ControlTimestamps, TheMomentOfEveryDateFormatWithTimeFormat3) {
  const struct {
    const char* date;
    int dateFormat;
    const char* time;
    const char* iso;  // "" for none
  } rows[] = {
      {"20250602", 4, "01:21:00 pm", "2025-06-02T13:21:00"},
      {"20250602", 4, "12:00:05 am", "2025-06-02T00:00:05"},  // midnight
      {"20250602", 4, "12:59:59 pm", "2025-06-02T12:59:59"},  // noon
      {"20250602", 4, "11:59:59 pm", "2025-06-02T23:59:59"},
      {"06-02-2025", 0, "08:30:00 am", "2025-06-02T08:30:00"},
      {"06-02-25", 1, "08:30:00 am", "2025-06-02T08:30:00"},
      {"02-06-2025", 2, "08:30:00 am", "2025-06-02T08:30:00"},
      {"02-06-99", 3, "08:30:00 am", "1999-06-02T08:30:00"},  // 95-99 are the 1900s
      {"940602", 5, "08:30:00 am", "2094-06-02T08:30:00"},
      {"June 2, 2025", 6, "08:30:00 am", "2025-06-02T08:30:00"},
      {"Dec 31, 1999", 7, "11:59:48 pm", "1999-12-31T23:59:48"},
      {"05-Jan-1996", 8, "02:30:00 pm", "1996-01-05T14:30:00"},
      // Bad rows: what the control never writes is not guessed at.
      {"2025-06-02", 4, "01:21:00 pm", ""},  // not format 4
      {"20251302", 4, "01:21:00 pm", ""},    // month 13
      {"20250602", 4, "13:21:00 pm", ""},    // hour 13 on the 12-hour clock
      {"20250602", 4, "01:21:00", ""},       // no suffix
      {"Juni 2, 2025", 6, "08:30:00 am", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.date) + " " + r.time);
    const auto m = cli::MomentOf(r.date, r.dateFormat, r.time, 3);
    EXPECT_EQ(m ? m->IsoTimestamp() : std::string(), r.iso);
  }
}

TEST(ControlTimestamps, TimeFormatsWithoutSecondsOrHalfOfTheDayNameNoMoment) {
  // 0 and 4 have no suffix (01:21 is 1:21 or 13:21), 1 rounds away the
  // seconds, 2 and 5 have no suffix.
  const struct {
    int format;
    const char* time;
  } rows[] = {{0, "01:21"}, {1, "01:21 pm"}, {2, "01:21:00"}, {4, "0121"}, {5, "012100"}};
  for (const auto& r : rows) EXPECT_FALSE(cli::MomentOf("20250602", 4, r.time, r.format)) << r.time;
}

// The texts a row shows in the user's formats are made from the lossless
// texts the control always gives; they must be the texts the control itself
// gives in those formats, for every pair of formats, also where a time
// without seconds rounds the minute up and carries the date past midnight
// and the year's end.
TEST(ControlTimestamps, TextsInEveryFormatAreTheControlsOwn) {
  const struct {
    const char* readerClock;  // yymmddhhmm, as the reader gives it
    std::uint16_t ticks;      // 16 s each, as a record's time count
  } moments[] = {
      {"2506020830", 2},     // 08:30:32: no rounding
      {"2506020830", 3},     // 08:30:48: rounds to 08:31
      {"2512312359", 3},     // 23:59:48 on 31 December: 00:00 on 1 January
      {"9602281159", 4},     // 11:59:04 am, a leap year's February
      {"0002291259", 3},     // 12:59:48 pm on 29 February 2000
      {"2506020000", 0},     // midnight
      {"2506021159", 3},     // 11:59:48 am: rounds to noon
  };
  for (const auto& m : moments) {
    DateTime when;
    when.SetFromReaderText(m.readerClock);
    when.AddTicks(m.ticks);
    const std::string losslessDate = when.FormatDateFor(cli::kLosslessDateFormat, cli::kLosslessTimeFormat).Text();
    const std::string losslessTime = when.FormatTime(cli::kLosslessTimeFormat).Text();
    const auto moment =
        cli::MomentOf(losslessDate, cli::kLosslessDateFormat, losslessTime, cli::kLosslessTimeFormat);
    ASSERT_TRUE(moment.has_value()) << losslessDate << " " << losslessTime;
    for (int dateFormat = 0; dateFormat <= 10; ++dateFormat) {
      for (int timeFormat = 0; timeFormat <= 5; ++timeFormat) {
        const auto d = static_cast<std::int16_t>(dateFormat);
        const auto t = static_cast<std::int16_t>(timeFormat);
        const cli::ControlTexts shown = cli::TextsIn(*moment, dateFormat, timeFormat);
        EXPECT_EQ(shown.date, when.FormatDateFor(d, t).Text())
            << m.readerClock << "+" << m.ticks << " date " << dateFormat << " time " << timeFormat;
        EXPECT_EQ(shown.time, when.FormatTime(t).Text())
            << m.readerClock << "+" << m.ticks << " date " << dateFormat << " time " << timeFormat;
      }
    }
  }
}

}  // namespace
