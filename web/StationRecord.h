// A stored record as the station shows it: the record with the device and
// station of the download that stored it.
#pragma once

#include <string>

#include "store/Database.h"

namespace web {

struct StationRecord {
  store::StoredRecord stored;
  std::string device;
  std::string station;
};

}  // namespace web
