// One ComInput as the program received it and writes it out.
#pragma once

#include <cstdint>
#include <optional>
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
  // On the clock row: the ID the reader reported itself, when the control
  // read it. The store then knows the reader by it rather than by the ID
  // the unlock sent (an unlock with ID 0 opens any reader).
  std::optional<std::int64_t> reportedReaderId;
};

}  // namespace store
