// orvik export and orvik downloads: the records and downloads a database
// holds, read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/Subcommand.h"
#include "cli/exchange/StopSignals.h"
#include "cli/store/StoreOptionChecks.h"
#include "cli/terminal/OptionChecks.h"
#include "cli/terminal/TerminalText.h"
#include "store/Database.h"
#include "store/ExportOutput.h"
#include "store/ExportRows.h"

namespace {

struct ExportOptions {
  std::string db;
  std::string output = "-";
  std::string format = "csv";
  std::string since;
  std::optional<std::int64_t> reader;
  std::int64_t download = 0;
};

// Writes one line. Stored texts (a device's or a station's name, what a
// database said) may hold control characters: a terminal is shown them
// escaped, as the rows are; a file or a pipe gets the exact bytes.
void Say(std::FILE* to, std::string line) {
  line += '\n';
  if (isatty(fileno(to)) != 0) line = cli::EscapeForTerminal(line);
  std::fwrite(line.data(), 1, line.size(), to);
}

// printf into a string: the columns hold stored texts of any length.
__attribute__((format(printf, 1, 2))) std::string Printed(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

void Report(const char* verb, const std::string& why) { Say(stderr, std::string("orvik ") + verb + ": " + why); }

// The database, or nullptr once the reason was said. `stopFd`, when
// readable, ends a wait for the server.
std::unique_ptr<store::Database> OpenOrSay(const char* verb, const std::string& target, int stopFd = -1) {
  if (const std::optional<std::string> warning = store::Database::AddressWarning(target))
    Report(verb, "warning: " + *warning);
  Result<std::unique_ptr<store::Database>> db = store::Database::Open(target, store::Access::ReadOnly, stopFd);
  if (!db) {
    Report(verb, db.Error());
    return nullptr;
  }
  return std::move(*db);
}

// Ctrl-C, SIGTERM and SIGHUP during an export: the first is noted and the
// export stops at the next row, removing what it wrote (a wait for the
// server is woken through the pipe); a second ends the program at once.
struct ExportStop {
  static inline volatile sig_atomic_t signal = 0;
  static inline int pipe[2] = {-1, -1};

  static void Install() {
    if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) pipe[0] = pipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = [](int number) {
      signal = number;
      const int saved = errno;
      const unsigned char byte = 1;
      if (pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = write(pipe[1], &byte, 1);
      }
      errno = saved;
    };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &sa, nullptr);
  }
};

// Whether `output` names the SQLite file `db` or one of the files SQLite
// keeps beside it, which an export put in its place would destroy.
bool IsTheDatabase(const std::string& output, const std::string& db) {
  struct stat out {};
  if (stat(output.c_str(), &out) != 0) return false;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    struct stat file {};
    if (stat((db + suffix).c_str(), &file) == 0 && file.st_dev == out.st_dev && file.st_ino == out.st_ino) return true;
  }
  return false;
}

int RunExport(const ExportOptions& o) {
  const bool toFile = o.output != "-";
  if (toFile && IsTheDatabase(o.output, o.db)) {
    Report("export", "--output " + o.output + " is the database itself (or a file of it); name another file");
    return 2;
  }
  ExportStop::Install();
  auto db = OpenOrSay("export", o.db, ExportStop::pipe[0]);
  if (!db) return ExportStop::signal != 0 ? 128 + ExportStop::signal : 1;
  Result<std::unique_ptr<store::ExportOutput>> opened =
      toFile ? store::ExportOutput::ToFile(o.output) : store::ExportOutput::ToStandardOutput(&cli::EscapeForTerminal);
  if (!opened) {
    Report("export", opened.Error());
    return 1;
  }
  store::ExportOutput& out = **opened;
  store::ExportRows rows(o.format == "json" ? store::RecordFormat::Json : store::RecordFormat::Csv);
  // The header is only gathered; the first row that cannot be written
  // stops the export.
  Result<void> written = out.Write(rows.Header());
  std::size_t records = 0;
  const Result<void> read = db->Records({o.since, o.reader, o.download}, [&](const store::StoredRecord& r) {
    if (ExportStop::signal != 0 || !written) return false;
    for (const std::string& line : rows.For(r)) {
      written = out.Write(line);
      if (!written) return false;
    }
    ++records;
    return true;
  });
  const std::string unwritten = toFile ? "; " + o.output + " was not written" : "";
  if (ExportStop::signal != 0) {
    Report("export", "stopped by " + cli::SignalDescription(ExportStop::signal) + unwritten);
    return 128 + ExportStop::signal;
  }
  if (!read || !written) {
    Report("export", (!read ? read.Error() : written.Error()) + unwritten);
    return 1;
  }
  if (const Result<void> finished = out.Finish(); !finished) {
    Report("export", finished.Error() + unwritten);
    return 1;
  }
  std::fprintf(stderr, "orvik export: %zu record%s\n", records, records == 1 ? "" : "s");
  return 0;
}

int RunDownloads(const std::string& target) {
  auto db = OpenOrSay("downloads", target);
  if (!db) return 1;
  const Result<std::vector<store::DownloadSummary>> all = db->Downloads();
  if (!all) {
    Report("downloads", all.Error());
    return 1;
  }
  std::printf("%-6s %-6s %-20s %-9s %-5s %-19s %-5s %5s %5s %5s  %s\n", "id", "reader", "started (UTC)", "outcome",
              "error", "store clock", "reset", "new", "held", "drift", "device, station; notes");
  for (const store::DownloadSummary& d : *all) {
    std::string notes = d.device + ", " + d.station;
    // The reader as it named itself, when it did; the unlock's ID beside it.
    const std::int64_t reader = d.reportedReaderId.value_or(d.readerId);
    if (d.reportedReaderId && *d.reportedReaderId != d.readerId)
      notes += "; reported its ID, unlocked with " + std::to_string(d.readerId);
    if (d.supersedes != 0) notes += "; took over download " + std::to_string(d.supersedes);
    if (d.supersededBy != 0) notes += "; superseded by download " + std::to_string(d.supersededBy);
    if (!d.resetAcknowledged && d.supersededBy == 0 && d.outcome != "running")
      notes += "; unfinished: the next download of this reader takes it over";
    if (d.outcome == "running" && d.endedAt.empty()) notes += "; no end recorded (running, or the program was killed)";
    // Ended by a later download of its device: its program had ended first.
    if (d.outcome != "running" && d.endedAt.empty()) notes += "; its program ended before it could record the end";
    // The reader's clock against the PC's, in minutes (+ fast, - slow).
    const std::string drift = d.clockDriftMinutes ? Printed("%+lld", static_cast<long long>(*d.clockDriftMinutes)) : "-";
    Say(stdout, Printed("%-6lld %-6lld %-20s %-9s %-5lld %-19s %-5s %5lld %5lld %5s  ", static_cast<long long>(d.id),
                        static_cast<long long>(reader), d.startedAt.c_str(), d.outcome.c_str(),
                        static_cast<long long>(d.comError), d.storeClock.c_str(), d.resetAcknowledged ? "yes" : "no",
                        static_cast<long long>(d.recordsNew), static_cast<long long>(d.recordsHeld), drift.c_str()) +
                    notes);
  }
  return 0;
}

constexpr char kDbHelp[] = "The database: a SQLite file, or a postgresql:// URI or host=... dbname=... text (the "
                           "password from PGPASSWORD, ~/.pgpass or a service file)";
constexpr char kDbWanted[] = "a database file, a postgresql:// URI or host=... dbname=... text";

const bool kExport = cli::RegisterSubcommand(
    {"export", "Write the records a database holds, in the rows of download",
     [](CLI::App& app) -> cli::Subcommand::Runner {
       auto o = std::make_shared<ExportOptions>();
       app.add_option("--db", o->db, kDbHelp)->required()->transform(cli::DatabaseOption(kDbWanted));
       app.add_option("-o,--output", o->output,
                      "Write the rows into FILE, replacing it once every row is written and synced (a failed or "
                      "stopped export leaves FILE as it was); - (the default) for standard output")
           ->type_name("FILE");
       app.add_option("--format", o->format,
                      "Rows: csv (default) or json (one object a line); each row has type, date, time, record, "
                      "then download, reader, device, station and position")
           ->check(CLI::IsMember({"csv", "json"}));
       app.add_option("--since", o->since,
                      "Only records at or after this moment, ISO 8601: 2025-06-02, 2025-06-02T08:30 or "
                      "2025-06-02 08:30:15, optionally with a zone (Z, +02:00); without one it is this machine's "
                      "local time, which is the reader's (its clock is set from it)")
           ->transform(cli::TimestampOption())
           ->type_name("DATE[THH:MM[:SS][ZONE]]");
       auto* reader = app.add_option("--reader", "Only records of this reader ID");
       reader->transform(cli::WholeNumber(0, 65535));
       app.add_option("--download", o->download, "Only the records that download N read (orvik downloads lists them)")
           ->transform(cli::WholeNumber(1));
       return [o, reader] {
         if (reader->count() > 0) o->reader = reader->as<std::int64_t>();
         return RunExport(*o);
       };
     }});

const bool kDownloads = cli::RegisterSubcommand(
    {"downloads", "List the downloads a database holds, with their outcome and counts",
     [](CLI::App& app) -> cli::Subcommand::Runner {
       auto target = std::make_shared<std::string>();
       app.add_option("--db", *target, kDbHelp)->required()->transform(cli::DatabaseOption(kDbWanted));
       return [target] { return RunDownloads(*target); };
     }});

}  // namespace
