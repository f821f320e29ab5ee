/*
 * Maps an error code of the control to a sentence for the user, naming the serial device where
 * that helps to find the cause. It is one switch without state, and `replies` matters for a single
 * code, the reader time-out.
 */
#include "cli/exchange/ErrorMeanings.h"

#include "control/OrvikControl.h"

namespace cli {

std::string ErrorMeaning(std::int16_t code, const std::string& device, ReaderReplies replies) {
  switch (code) {
    // Worded as a failure, not as success: the text is for an exchange that failed while the code
    // stayed at ERR_NONE.
    case ERR_NONE:
      return "the exchange failed without a code of its own (reading the serial port failed)";
    case ERR_DEVICE_TIMEOUT:
      return "device time-out: the serial line's handshake timed out on " + device;
    case ERR_DEVICE_FAULT:
      return "device fault: " + device + " failed or went away during the exchange";
    case ERR_DEVICE_IO:
      return "device I/O error: characters were lost on " + device + " (overrun)";
    case ERR_DEVICE_UNAVAILABLE:
      return "device unavailable: " + device +
             " does not exist, is not a serial device, or may not be opened (see `orvik ports`; "
             "the user may need to be in the dialout group)";
    case ERR_BUFFER_OVERFLOW:
      return "buffer overflow: the serial queues of " + device + " overflowed";
    case ERR_PROGRAM_FILE:
      return "the reader program file is missing, cannot be read, holds no program line, or holds more than 50 "
             "(nothing was sent to the reader)";
    case ERR_TIMER:
      return "the control's timer could not be started";
    case ERR_WAND_ID:
      return "invalid reader ID: valid IDs are 0-65535";
    case ERR_RECORD_COUNT:
      return "the reader's record count cannot be right (negative, or more than its memory holds): the reader "
             "was restarted without being reset and keeps every record";
    case ERR_QUEUE_MEMORY:
      return "no memory for the serial queues";
    case ERR_BAUD_RATE:
      return device + " does not support 1200 bit/s, 8 data bits, 2 stop bits";
    case ERR_PORT_OPEN:
      return device + " is already in use by another program";
    // One code covers two situations with different remedies. Unreadable replies mean that
    // something did answer, so the text points to line, cable and cradle; otherwise it asks about
    // the reader's place, power and ID.
    case ERR_READER_TIMEOUT:
      if (replies == ReaderReplies::Unreadable)
        return "the reader's replies could not be read: characters came back on " + device +
               ", but never a whole, valid reply in time (a poor line or cable, a cradle that is not an Orvik "
               "reader's, or another device on that port)";
      return "the reader did not answer in time: is it in its cradle on " + device +
             ", switched on, and is --id its reader ID?";
    // Also catches codes the control may define but this switch does not list, so the caller gets
    // a text for whatever value comes in.
    default:
      return "unknown error code";
  }
}

}  // namespace cli
