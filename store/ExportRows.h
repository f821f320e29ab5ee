// The rows `orvik export` writes for stored records, in the layout of the
// control's own rows: each reader store begins with its clock row (type 0,
// the store's clock), as a download does, then one row (type 1) per record,
// with the date and time of its timestamp, or the control's texts when it
// has none. Records come in store order; a store begins where the store
// changes.
#pragma once

#include <cstdint>
#include <vector>

#include "store/Database.h"
#include "store/RecordWriter.h"

namespace store {

class ExportRows {
 public:
  // The rows for the next record: its store's clock row first when it
  // begins a store.
  std::vector<RecordRow> For(const StoredRecord& record);
  // The record's own row (type 1).
  static RecordRow Row(const StoredRecord& record);

 private:
  std::int64_t store_ = 0;
};

}  // namespace store
