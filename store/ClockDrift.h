// How far a reader's clock was off, in whole minutes (negative: slow).
//
// The clock a download reads is the moment the reader's store began: the
// program sets it to the PC's time at every reset (to the minute, the next
// one past 35 seconds), and the reader counts its records' times from it.
// So it is compared with the moments it can have been set to, not with the
// time it is read:
// - a clock later than the PC's time when it is read is fast by that much;
// - a clock earlier than the last setting this store knows of (the end of
//   the reader's last download that reset it) is slow by that much, beyond
//   a minute of rounding (an Initialize since can only have set it later);
// - a clock between the two is right (0);
// - without a setting to compare with, and not fast: unknown.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace store {

// `readerClock`: YYYY-MM-DDTHH:MM:SS in the PC's local time, as the clock
// row names it; `lastSetUtc`: YYYY-MM-DDTHH:MM:SSZ (UtcNow's form), or
// nothing; `now`: the PC's time when the clock was read. Nothing when a
// text does not read as a moment.
std::optional<std::int64_t> ClockDriftMinutes(const std::string& readerClock,
                                              const std::optional<std::string>& lastSetUtc, std::time_t now);

// The warning a download's clock drift beyond 2 minutes calls for: "reader
// 300's clock was 7 minutes slow; it has been set" (`set`: the download
// ended complete, its clock set) or "...; it was not set". Nothing within
// 2 minutes or unknown.
std::optional<std::string> ClockDriftWarning(std::int64_t readerId, const std::optional<std::int64_t>& drift, bool set);

}  // namespace store
