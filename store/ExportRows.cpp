#include "store/ExportRows.h"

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

}  // namespace

std::vector<RecordRow> ExportRows::For(const StoredRecord& record) {
  std::vector<RecordRow> rows;
  if (record.store != store_) {
    store_ = record.store;
    RecordRow clock{0, "", "", ""};
    SplitTimestamp(record.storeClock, record.storeClock, "", clock);
    rows.push_back(std::move(clock));
  }
  rows.push_back(Row(record));
  return rows;
}

RecordRow ExportRows::Row(const StoredRecord& record) {
  RecordRow row{1, "", "", record.data};
  SplitTimestamp(record.timestamp, record.dateText, record.timeText, row);
  return row;
}

}  // namespace store
