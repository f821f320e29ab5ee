// What `orvik download` and `orvik init` are asked to do: the control's
// properties, where the records go, and the simulated reader when there is
// no real one.
#pragma once

#include <cstdint>
#include <string>

#include "cli/simulate/SimulatedReaderSetup.h"
#include "engine/StartMode.h"

namespace cli {

struct ExchangeOptions {
  StartMode mode = StartMode::Download;  // vStart

  // ---- the control's properties ----
  int port = 1;                // COM1-COM4; vCommPort is port - 1
  std::string device;          // the device behind the port (empty: the platform's table)
  std::int64_t id = 0;         // vID
  std::int64_t timeout = 65;   // vTimeOut, seconds
  int dateFormat = 0;          // vFormatDate
  int timeFormat = 0;          // vFormatTime
  // --date-format or --time-format given: rows carry the control's own
  // texts. Otherwise the control runs with formats that keep every field
  // and rows carry ISO 8601 dates and 24-hour times with seconds.
  bool controlTexts = false;
  std::string programFile;     // vProgFileName; vLoadProgram True
  bool builtinProgram = false; // vLoadProgram True, vProgFileName empty
  bool noStatus = false;       // vShowStatus False
  bool noErrorBox = false;     // vShowErrors False
  bool interactive = false;    // the error box waits for Enter on a terminal
  bool noReadId = false;       // no identity read (ORVIKSETIDENTITYREAD), not a property
  bool fast = false;           // the fast timing profile (ORVIKSETTIMING), not a property

  // ---- the program's own ----
  std::string format = "csv";  // csv or json
  std::string output;          // append here instead of standard output
  std::string db;              // the database (file or postgresql:// URI) the rows go to
  std::string snapshot;        // PNG of the control window at the end
  std::string trace;           // every command sent and byte received, with times
  bool verbose = false;        // -v: the exchange's steps on standard error
  bool quiet = false;          // -q: nothing on standard error but errors
  std::string library;         // the control library (empty: beside the program)
  bool window = false;         // show the form with the control on the X display
  bool keepOpen = false;       // with window: leave it open after the end
  bool simulate = false;
  SimulatedReaderOptions sim;
};

// Runs the exchange; the result is the program's exit status.
int RunExchange(const ExchangeOptions& options);

}  // namespace cli
