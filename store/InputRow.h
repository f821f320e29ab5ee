// One ComInput as the program received it and writes it out.
#pragma once

#include <cstdint>
#include <string>

namespace store {

struct InputRow {
  std::int16_t type = 0;  // 0: the reader's clock (record empty); 1: a record
  std::string date;        // the date and time as the program writes them
  std::string time;
  std::string record;      // the record's text
  std::string controlDate;  // the control's own vDate and vTime
  std::string controlTime;
  // The moment the row names, YYYY-MM-DDTHH:MM:SS in the reader's time;
  // empty when the control's texts do not name it to the second.
  std::string timestamp;
};

}  // namespace store
