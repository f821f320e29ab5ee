// The rows `orvik export` writes for stored records: the columns of the
// control's own rows (type, date, time, record) and after them where each
// record comes from: the download that stored it, the reader (the ID it
// reported, else the one it was unlocked with), the device and station of
// that download, and the record's position in its reader store.
//
//   type,date,time,record,download,reader,device,station,position
//   0,2025-06-02,08:30:00,,17,300,/dev/ttyUSB0,dock-3,
//   1,2025-06-02,08:30:32,ITEM-00001,17,300,/dev/ttyUSB0,dock-3,1
//
// Each reader store begins with its clock row (type 0, the store's clock,
// no position), as a download does, with the provenance of the record that
// follows it; then one row (type 1) per record, with the date and time of
// its timestamp, or the control's texts when it has none. Records come in
// store order; a store begins where the store changes. JSON lines carry the
// same names and values, a row without a position with "position": null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/Database.h"
#include "store/RecordWriter.h"

namespace store {

class ExportRows {
 public:
  explicit ExportRows(RecordFormat format) : format_(format) {}

  // The CSV header line; nothing for JSON lines.
  std::string Header() const;
  // The lines for the next record, each whole with its line end: its
  // store's clock row first when it begins a store. They stay valid until
  // the next call.
  const std::vector<std::string>& For(const StoredRecord& record);
  // The record's own row in the control's columns (type 1).
  static RecordRow Row(const StoredRecord& record);

 private:
  // Writes the row and the record's provenance into `line`.
  void Line(const RecordRow& row, const StoredRecord& record, bool hasPosition, std::string& line) const;

  RecordFormat format_;
  bool started_ = false;
  std::int64_t store_ = 0;
  std::vector<std::string> lines_;  // kept from call to call, so their texts are not allocated again
};

}  // namespace store
