/*
 * Both functions build one string from top to bottom, each family's HELP and TYPE lines first and
 * its samples after them. They read only what they are given and keep nothing between calls. Text
 * used as a label value goes through LabelValue, while reader IDs are numbers and are written as
 * they are.
 */
#include "web/MetricsText.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

namespace web {

namespace {

std::string LabelValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // A quote, backslash or line break would otherwise end or garble the quoted value: com"1 comes
    // out as com\"1.
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// The help text is written as it stands, so it must hold no line break or backslash.
void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n";
  out += std::string("# TYPE ") + name + " " + type + "\n";
}

// Seconds since the epoch of a UTC time stored as YYYY-MM-DDTHH:MM:SSZ;
// nothing when it is not one.
std::optional<long long> EpochSeconds(const std::string& utc) {
  std::tm t{};
  // 19 is the length up to the seconds, and all six numbers must be read; otherwise the caller
  // leaves the sample out.
  if (utc.size() < 19 || std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                                     &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
    return std::nullopt;
  // std::tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2; timegm
  // then reads it as UTC whatever the local time zone.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<long long>(timegm(&t));
}

}  // namespace

std::string MetricsText(const StoreTotals& totals) {
  std::string out;
  Family(out, "orvik_records_stored_total", "counter", "Records the store holds, each once.");
  out += "orvik_records_stored_total " + std::to_string(totals.records) + "\n";

  Family(out, "orvik_downloads_total", "counter", "Downloads the store holds, by result.");
  // These four results start at 0 so that their series exist before the first such download; an
  // outcome not listed here gets its own entry, and the map writes them sorted by name.
  std::map<std::string, std::int64_t> byResult{{"complete", 0}, {"failed", 0}, {"stopped", 0}, {"running", 0}};
  for (const auto& [outcome, n] : totals.downloadsByOutcome) byResult[outcome] = n;
  for (const auto& [outcome, n] : byResult)
    out += "orvik_downloads_total{result=\"" + LabelValue(outcome) + "\"} " + std::to_string(n) + "\n";

  Family(out, "orvik_reader_records_stored", "gauge", "Records the store holds per reader ID.");
  for (const auto& [reader, n] : totals.recordsByReader)
    out += "orvik_reader_records_stored{reader=\"" + std::to_string(reader) + "\"} " + std::to_string(n) + "\n";

  Family(out, "orvik_readers_known", "gauge", "Readers the store holds records of.");
  out += "orvik_readers_known " + std::to_string(totals.recordsByReader.size()) + "\n";

  Family(out, "orvik_reader_stores_open", "gauge",
         "Reader stores not yet closed by a reset: records a reader still holds.");
  out += "orvik_reader_stores_open " + std::to_string(totals.openStores) + "\n";

  Family(out, "orvik_last_download_timestamp_seconds", "gauge",
         "When the last download on each device ended (or started, while it runs), seconds since the epoch.");
  for (const auto& [device, at] : totals.lastDownloadByDevice) {
    if (const std::optional<long long> seconds = EpochSeconds(at))
      out += "orvik_last_download_timestamp_seconds{device=\"" + LabelValue(device) + "\"} " +
             std::to_string(*seconds) + "\n";
  }

  Family(out, "orvik_reader_clock_drift_minutes", "gauge",
         "How far each reader's clock was off, in minutes, as the store recorded it at the reader's last download "
         "that read it.");
  for (const auto& [reader, minutes] : totals.clockDriftByReader)
    out += "orvik_reader_clock_drift_minutes{reader=\"" + std::to_string(reader) + "\"} " + std::to_string(minutes) +
           "\n";
  return out;
}

std::string PortStateMetrics(const std::vector<PortState>& ports, const std::vector<std::string>& stateNames) {
  std::string out;
  Family(out, "orvik_port_state", "gauge", "Each watched port's state: 1 for the one it is in, else 0.");
  for (const PortState& port : ports) {
    // The comma at the end is right because a state label always follows.
    std::string labels = "device=\"" + LabelValue(port.device) + "\",";
    if (!port.group.empty()) labels += "group=\"" + LabelValue(port.group) + "\",";
    bool known = false;
    for (const std::string& name : stateNames) {
      known = known || name == port.state;
      out += "orvik_port_state{" + labels + "state=\"" + LabelValue(name) + "\"} " + (name == port.state ? "1" : "0") +
             "\n";
    }
    // A state not among the names still shows: with names a and b, a port in c gets 0, 0 and then
    // a line with 1. An empty state that is not listed gets only the zeros.
    if (!known && !port.state.empty())
      out += "orvik_port_state{" + labels + "state=\"" + LabelValue(port.state) + "\"} 1\n";
  }
  return out;
}

}  // namespace web
