#include "store/ExportRows.h"

#include <iterator>

#include <nlohmann/json.hpp>

namespace store {

namespace {

// "2025-06-02T08:30:00" as the date and time columns; a record without a
// timestamp keeps the control's texts.
void SplitTimestamp(const std::string& ts, const std::string& dateText, const std::string& timeText,
                    RecordRow& row) {
  if (ts.size() >= 19 && ts[10] == 'T') {
    row.date = ts.substr(0, 10);
    row.time = ts.substr(11, 8);
  } else {
    row.date = dateText;
    row.time = timeText;
  }
}

// The columns, CSV's header and JSON's names.
constexpr const char* kColumns[] = {"type", "date", "time", "record", "download", "reader", "device", "station",
                                    "position"};

// How a column's value is written: a number as it is, a text quoted where
// its format needs it, and a missing value as an empty field or null.
enum class Kind { Number, Text, Missing };
struct Value {
  const std::string& text;
  Kind kind;
};

void AppendCsv(std::string& line, const std::string& text, Kind kind) {
  if (kind == Kind::Text && text.find_first_of(",\"\r\n") != std::string::npos)
    line += CsvField(text);
  else
    line += text;
}

// A JSON string as the program's other JSON writes it: printable ASCII as
// it is, anything else (control characters, quotes, bytes that are not
// UTF-8) through the JSON library, which escapes or replaces it.
void AppendJson(std::string& line, const std::string& text, Kind kind) {
  if (kind == Kind::Missing) {
    line += "null";
    return;
  }
  if (kind == Kind::Number) {
    line += text;
    return;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      line += nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      return;
    }
  }
  line += '"';
  line += text;
  line += '"';
}

}  // namespace

std::string ExportRows::Header() const {
  if (format_ != RecordFormat::Csv) return "";
  std::string line;
  for (const char* name : kColumns) {
    if (!line.empty()) line += ',';
    line += name;
  }
  return line + "\r\n";
}

const std::vector<std::string>& ExportRows::For(const StoredRecord& record) {
  const bool begins = !started_ || record.store != store_;
  started_ = true;
  store_ = record.store;
  lines_.resize(begins ? 2 : 1);
  std::size_t at = 0;
  if (begins) {
    RecordRow clock{0, "", "", ""};
    SplitTimestamp(record.storeClock, record.storeClock, "", clock);
    Line(clock, record, false, lines_[at++]);
  }
  Line(Row(record), record, true, lines_[at]);
  return lines_;
}

RecordRow ExportRows::Row(const StoredRecord& record) {
  RecordRow row{1, "", "", record.data};
  SplitTimestamp(record.timestamp, record.dateText, record.timeText, row);
  return row;
}

void ExportRows::Line(const RecordRow& row, const StoredRecord& record, bool hasPosition, std::string& line) const {
  const std::string type = std::to_string(row.type);
  const std::string download = std::to_string(record.download);
  const std::string reader = std::to_string(record.readerId);
  const std::string position = hasPosition ? std::to_string(record.position) : std::string();
  // In the order of kColumns.
  const Value values[] = {{type, Kind::Number},         {row.date, Kind::Text},     {row.time, Kind::Text},
                          {row.record, Kind::Text},     {download, Kind::Number},   {reader, Kind::Number},
                          {record.device, Kind::Text},  {record.station, Kind::Text},
                          {position, hasPosition ? Kind::Number : Kind::Missing}};
  static_assert(std::size(values) == std::size(kColumns));
  const bool csv = format_ == RecordFormat::Csv;
  line.clear();
  if (!csv) line += '{';
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const auto& [text, kind] = values[i];
    if (i != 0) line += ',';
    if (csv) {
      AppendCsv(line, text, kind);
      continue;
    }
    line += '"';
    line += kColumns[i];
    line += "\":";
    AppendJson(line, text, kind);
  }
  line += csv ? "\r\n" : "}\n";
}

}  // namespace store
