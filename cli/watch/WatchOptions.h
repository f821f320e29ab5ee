// What `orvik watch` is asked to do: the ports it serves, where the records
// go, and what happens to a reader after its download.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cli {

struct WatchOptions {
  std::vector<std::string> devices;  // one control each, on COM1 to COM4 in this order
  std::int64_t id = 0;               // vID: the unlock's reader ID, and the ID an Initialize writes
  std::map<std::string, std::int64_t> deviceIds;  // a port's own vID instead, by its device
  bool initAfter = false;            // an Initialize follows every clean download
  std::string programFile;           // loaded by that Initialize (vProgFileName); empty: the map is reset
  int everyMinutes = 0;              // a reader left docked is downloaded again after this long; 0: never
  std::string statusFile;            // the JSON state of every port, rewritten atomically
  std::string db;                    // the store: a SQLite file or a postgresql:// URI
  std::string outputDir;             // one row file per port (as well as, or instead of, the store)
  std::string format = "csv";        // csv or json
  std::string library;               // the control library (empty: beside the program)
  bool noReadId = false;             // no identity read in any download (ORVIKSETIDENTITYREAD)
  bool fast = false;                 // every control on the fast timing profile (ORVIKSETTIMING)
  std::vector<std::string> onDownload;   // a hook's words (CommandWords): run after each committed download
  std::vector<std::string> onAttention;  // run when a port comes to need attention
  int hookSeconds = 60;                  // a hook's time limit, then SIGTERM, then SIGKILL
  std::string http;                  // the web view's [ADDR:]PORT; empty: none
  std::string httpTokenFile;         // the bearer token its every request must carry
};

// Runs until SIGTERM or SIGINT; the result is the program's exit status.
int RunWatch(const WatchOptions& options);

}  // namespace cli
