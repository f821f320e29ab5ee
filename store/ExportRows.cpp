#include "store/ExportRows.h"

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

void AppendCsv(std::string& line, const std::string& text) {
  line += ',';
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    line += text;
  else
    line += CsvField(text);
}

// A JSON string as the program's other JSON writes it: printable ASCII as
// it is, anything else (control characters, quotes, bytes that are not
// UTF-8) through the JSON library, which escapes or replaces it.
void AppendJsonString(std::string& line, const std::string& text) {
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
  return format_ == RecordFormat::Csv ? "type,date,time,record,download,reader,device,station,position\r\n" : "";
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
  line.clear();
  if (format_ == RecordFormat::Csv) {
    line += std::to_string(row.type);
    AppendCsv(line, row.date);
    AppendCsv(line, row.time);
    AppendCsv(line, row.record);
    line += ',';
    line += std::to_string(record.download);
    line += ',';
    line += std::to_string(record.readerId);
    AppendCsv(line, record.device);
    AppendCsv(line, record.station);
    line += ',';
    if (hasPosition) line += std::to_string(record.position);
    line += "\r\n";
    return;
  }
  line += "{\"type\":";
  line += std::to_string(row.type);
  line += ",\"date\":";
  AppendJsonString(line, row.date);
  line += ",\"time\":";
  AppendJsonString(line, row.time);
  line += ",\"record\":";
  AppendJsonString(line, row.record);
  line += ",\"download\":";
  line += std::to_string(record.download);
  line += ",\"reader\":";
  line += std::to_string(record.readerId);
  line += ",\"device\":";
  AppendJsonString(line, record.device);
  line += ",\"station\":";
  AppendJsonString(line, record.station);
  line += ",\"position\":";
  line += hasPosition ? std::to_string(record.position) : "null";
  line += "}\n";
}

}  // namespace store
