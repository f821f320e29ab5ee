// orvik readers: every reader a database knows, one a line (or one JSON
// object a line): its ID, when and where it was last seen, its downloads,
// the records held for it, its clock's last drift and its last result.
// Only reads the database.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Subcommand.h"
#include "cli/store/StoreOptionChecks.h"
#include "cli/terminal/TerminalText.h"
#include "store/Database.h"
#include "store/ReaderSummary.h"

namespace {

// Registers the readers subcommand while the program starts up; its runner hands the parsed
// options to RunReaders. That opens the database read only, fetches the whole list of summaries,
// then turns each into one line with TextLine or JsonObject and prints it through Say. Rows go to
// standard output, while warnings, errors and the notice of an empty database go to standard
// error, so a script reading the rows sees nothing else.
struct ReadersOptions {
  std::string db;
  std::string format = "text";
};

// A device's or a station's name may hold control characters: a terminal
// is shown them escaped; a file or a pipe gets the exact bytes.
void Say(std::FILE* to, std::string line) {
  line += '\n';
  if (isatty(fileno(to)) != 0) line = cli::EscapeForTerminal(line);
  // Written by length, not as a C string, so a zero byte inside a name doesn't cut the line short.
  std::fwrite(line.data(), 1, line.size(), to);
}

// Only exactly 1 takes the singular: "0 downloads", "1 download", "2 downloads".
std::string Counted(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "complete", "failed (ComError 255)".
std::string LastResult(const store::ReaderSummary& r) {
  // The code is shown only beside an outcome other than "complete": "complete" with code 255 stays
  // "complete", and "failed" with code 0 stays "failed".
  if (r.lastComError != 0 && r.lastOutcome != "complete")
    return r.lastOutcome + " (ComError " + std::to_string(r.lastComError) + ")";
  return r.lastOutcome;
}

std::string TextLine(const store::ReaderSummary& r) {
  std::string line = "reader " + std::to_string(r.readerId) + ": last seen " + r.lastSeen + " on " + r.device +
                     ", " + r.station + "; " + Counted(r.downloads, "download", "downloads") + " (" +
                     std::to_string(r.complete) + " complete, " + std::to_string(r.failed) + " failed";
  // Complete and failed are printed even at zero, these two only when above it: 3 complete, 1
  // failed, 1 stopped and 0 running give "(3 complete, 1 failed, 1 stopped)".
  if (r.stopped > 0) line += ", " + std::to_string(r.stopped) + " stopped";
  if (r.running > 0) line += ", " + std::to_string(r.running) + " without an end";
  line += "); " + Counted(r.recordsHeld, "record", "records") + " held; clock ";
  // An absent drift is not the same as 0, which reads "right". The sign becomes a word: -3 gives
  // "3 min slow", 3 gives "3 min fast".
  if (!r.lastClockDrift) line += "drift unknown";
  else if (*r.lastClockDrift == 0) line += "right";
  else
    line += std::to_string(*r.lastClockDrift < 0 ? -*r.lastClockDrift : *r.lastClockDrift) + " min " +
            (*r.lastClockDrift < 0 ? "slow" : "fast");
  return line + "; last " + LastResult(r);
}

// Unlike the text line, this keeps zero counts and the drift's sign, and an absent drift becomes
// null. The --format help lists these keys, so change both together.
nlohmann::json JsonObject(const store::ReaderSummary& r) {
  return {{"reader_id", r.readerId},
          {"last_seen", r.lastSeen},
          {"device", r.device},
          {"station", r.station},
          {"downloads", r.downloads},
          {"complete", r.complete},
          {"failed", r.failed},
          {"stopped", r.stopped},
          {"running", r.running},
          {"records_held", r.recordsHeld},
          {"clock_drift_minutes", r.lastClockDrift ? nlohmann::json(*r.lastClockDrift) : nlohmann::json()},
          {"last_result", r.lastOutcome},
          {"last_com_error", r.lastComError}};
}

int RunReaders(const ReadersOptions& o) {
  if (const std::optional<std::string> warning = store::Database::AddressWarning(o.db))
    Say(stderr, "orvik readers: warning: " + *warning);
  Result<std::unique_ptr<store::Database>> db = store::Database::Open(o.db, store::Access::ReadOnly);
  if (!db) {
    Say(stderr, "orvik readers: " + db.Error());
    return 1;
  }
  // The list is complete before the first row is printed, so a failed query leaves standard output
  // empty.
  const Result<std::vector<store::ReaderSummary>> readers = store::Readers(**db);
  if (!readers) {
    Say(stderr, "orvik readers: " + readers.Error());
    return 1;
  }
  for (const store::ReaderSummary& r : *readers) {
    // An indent of -1 keeps each object on one line. Bytes that are not valid UTF-8 are replaced;
    // the default handler would throw and end the listing midway.
    if (o.format == "json")
      Say(stdout, JsonObject(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    else
      Say(stdout, TextLine(r));
  }
  // An empty database is still a success, and JSON output gets no notice.
  if (readers->empty() && o.format != "json") Say(stderr, "orvik readers: no downloads in " + (*db)->Name());
  return 0;
}

const bool kReaders = cli::RegisterSubcommand(
    {"readers", "List the readers a database knows: where each was last seen, its downloads and records",
     [](CLI::App& app) -> cli::Subcommand::Runner {
       // Shared, because parsing fills the options after this function has returned and the runner
       // reads them later still.
       auto o = std::make_shared<ReadersOptions>();
       app.add_option("--db", o->db,
                      "The database: a SQLite file, or a postgresql:// URI or host=... dbname=... text (the "
                      "password from PGPASSWORD, ~/.pgpass or a service file)")
           ->required()
           ->transform(cli::DatabaseOption("a database file, a postgresql:// URI or host=... dbname=... text"));
       app.add_option("--format", o->format,
                      "text (default: one line a reader) or json (one object a line: reader_id, last_seen, device, "
                      "station, downloads, complete, failed, stopped, running, records_held, clock_drift_minutes, "
                      "last_result, last_com_error)")
           ->check(CLI::IsMember({"text", "json"}));
       return [o] { return RunReaders(*o); };
     }});

}  // namespace
