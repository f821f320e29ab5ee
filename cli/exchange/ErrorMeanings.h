// What a ComError code means for someone at the command line, and what to
// check.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// What came back from the reader in answer to the command the exchange
// failed on. The control ends with the reader time-out (255) both when the
// line stayed silent and when what came back never made a valid reply
// (garbled, cut short, not an Orvik reader's); the program tells the two
// apart by watching the line, and says different things.
enum class ReaderReplies {
  None,        // nothing came back
  Unreadable,  // bytes came back, but no reply the control could accept
};

// `device` is the serial device behind the port, for the device errors.
std::string ErrorMeaning(std::int16_t code, const std::string& device, ReaderReplies replies = ReaderReplies::None);

}  // namespace cli
