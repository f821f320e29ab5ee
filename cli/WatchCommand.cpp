// orvik watch: unattended docking stations. Every reader put in a cradle on
// one of the ports is downloaded once, and again only after it has been
// taken out and put back.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli/Subcommand.h"
#include "cli/store/StoreOptionChecks.h"
#include "cli/terminal/OptionChecks.h"
#include "cli/watch/CommandWords.h"
#include "cli/watch/WatchOptions.h"

namespace {

// A hook's command, split into its words at once, so that a command no
// word split can read is bad usage before any port is touched.
CLI::Option* AddHook(CLI::App& app, const std::string& name, std::vector<std::string>& words, const std::string& what) {
  // The callback keeps a reference to `words`, not a copy, so the vector has to outlive the parse.
  // Both callers pass a field of the WatchOptions that SetUpWatch holds in a shared_ptr. `name` is
  // captured by value because the parameter is gone by the time the callback runs.
  return app
      .add_option_function<std::string>(
          name,
          [&words, name](const std::string& command) {
            Result<std::vector<std::string>> split = cli::CommandWords(command);
            // CLI11 reports a ValidationError as bad usage under the option's name. `words` is
            // assigned only after this test, so a refused command leaves it as it was.
            if (!split) throw CLI::ValidationError(name, split.Error());
            words = std::move(*split);
          },
          what)
      ->type_name("CMD");
}

// Binds each option to a field of one shared WatchOptions, which CLI11 fills while it parses. The
// bindings are plain references, so something must keep the objects alive: the returned runner and
// the callback share `o`, and the callback also holds `ids`, which the runner has no use for.
cli::Subcommand::Runner SetUpWatch(CLI::App& app) {
  auto o = std::make_shared<cli::WatchOptions>();
  auto ids = std::make_shared<std::vector<std::string>>();  // --id as given: N or DEVICE=N
  // take_all gathers the values of repeated --device options in the order given.
  // allow_extra_args(false) holds each occurrence to a single value; otherwise a vector option
  // would also swallow the plain words that follow it.
  app.add_option("--device", o->devices,
                 "Serial device of a cradle; repeat for every cradle (up to four are COM1 to COM4 of one process; "
                 "more are served in groups of four, a process each, under this one). A stable name such "
                 "as /dev/serial/by-path/... names the port in the log; a device that does not exist yet is waited "
                 "for")
      ->required()
      ->transform(cli::NotEmpty("a cradle's serial device, e.g. /dev/ttyUSB0"))
      ->take_all()
      ->allow_extra_args(false);
  // The option's pointer is kept so that the callback can ask whether it was given at all.
  auto* db = app.add_option("--db", o->db,
                            "Store the records in this database: a SQLite file (made when missing) or a "
                            "postgresql:// URI; every record is committed before the reader is reset, and an "
                            "unfinished download is taken over by the next one of the same reader")
                 ->transform(cli::DatabaseOption("a database file or a postgresql:// URI"));
  // Unlike the SQLite file, the directory has to exist already: a missing one is refused during
  // the parse.
  auto* dir = app.add_option("--output-dir", o->outputDir,
                             "Also (or instead) append the rows to one file a port in this directory, named after "
                             "its device, synced at every record before the reader is reset")
                  ->check(CLI::ExistingDirectory);
  // Rules that span several options wait for this callback, which CLI11 runs once the options are
  // parsed. Checking DEVICE=N any earlier would make the result depend on whether --id stood
  // before or after its --device.
  app.callback([db, dir, o, ids] {
    // Either destination is enough and both may be given; with neither, the records would have
    // nowhere to go.
    if (db->count() == 0 && dir->count() == 0) throw CLI::RequiredError("--db or --output-dir");
    bool plainGiven = false;
    for (const std::string& given : *ids) {
      // The last '=' separates the two parts, since a number holds none while a device path may.
      // 'a=b=7' gives device 'a=b' and ID 7. The check on --id below splits at the same place, and
      // the two must stay in step.
      const std::size_t equals = given.rfind('=');
      const std::int64_t number = std::stoll(given.substr(equals == std::string::npos ? 0 : equals + 1));
      if (equals == std::string::npos) {
        // A second plain N is refused even when it repeats the same number. DEVICE=N entries don't
        // count here, so '--id 5 --id X=7' is accepted when X is one of the devices: X gets 7 and
        // the other ports 5.
        if (plainGiven) throw CLI::ValidationError("--id", "an ID for every port is given twice");
        plainGiven = true;
        o->id = number;
        continue;
      }
      const std::string device = given.substr(0, equals);
      // The names are compared as text, so the device must be spelled exactly as it was for
      // --device. A by-path name does not match the /dev/ttyUSB0 it points to.
      if (std::find(o->devices.begin(), o->devices.end(), device) == o->devices.end())
        throw CLI::ValidationError("--id", "'" + device + "' is not one of the --device names");
      // emplace leaves an existing entry alone and returns false in `second`, which is how a
      // repeated device is noticed.
      if (!o->deviceIds.emplace(device, number).second)
        throw CLI::ValidationError("--id", "the ID of " + device + " is given twice");
    }
  });
  app.add_option("--format", o->format, "Rows of the --output-dir files: csv (default) or json (one object a line)")
      ->check(CLI::IsMember({"csv", "json"}));
  app.add_option("--id", *ids,
                 "Reader ID sent with the unlock and written by --init-after (sets vID; default 0, which opens any "
                 "reader); DEVICE=N gives one port's own ID (repeat for each), N alone every other port's")
      ->check(CLI::Validator(
          [](std::string& value) {
            // Runs for each --id value by itself and follows CLI11's convention for validators: an
            // empty string accepts the value, other text is the reason for refusing it. Whether
            // the device is known is left to the callback above.
            const std::size_t equals = value.rfind('=');
            std::string number = equals == std::string::npos ? value : value.substr(equals + 1);
            // '=7' is caught here, where the message can say what is wrong with it; the callback
            // would only report that '' is not a --device name.
            if (equals == 0) return std::string("'" + value + "' names no device before its '='");
            // WholeNumber builds a validator, which is called at once on the number part alone.
            // For 'X=70000' it sees '70000', above the limit of 65535, and its reason is passed on
            // unchanged.
            const std::string why = cli::WholeNumber(0, 65535)(number);
            if (!why.empty()) return why;
            value = equals == std::string::npos ? number : value.substr(0, equals + 1) + number;
            return std::string();
          },
          "N or DEVICE=N"))
      ->take_all()
      ->allow_extra_args(false);
  app.add_flag("--no-read-id", o->noReadId,
               "Do not read each reader's own ID after the unlock (default: it is read, and the log, the status "
               "file and the database name the reader by the ID it reports)");
  // Kept in a variable because --program names this flag as its prerequisite.
  auto* initAfter = app.add_flag("--init-after", o->initAfter,
                                 "After every clean download, Initialize the reader: a fresh clock and reader ID, "
                                 "the data map reset, and the --program file loaded when given");
  // needs() makes --program without --init-after a usage error instead of a file that is silently
  // ignored.
  app.add_option("--program", o->programFile, "Reader program file that --init-after loads (sets vProgFileName)")
      ->needs(initAfter)
      ->transform(cli::NotEmpty("a reader program file"))
      ->check(CLI::ExistingFile);
  // The range runs from one minute to 10080, which is seven days of 1440 minutes. Zero is refused:
  // leaving the option out is the way to ask for no repeated download.
  app.add_option("--every", o->everyMinutes,
                 "Download a reader that stays in its cradle again after this many minutes (default: only after it "
                 "was taken out and put back)")
      ->transform(cli::WholeNumber(1, 10080));
  // No existence check here, as the watch itself writes the file and it may not be there yet.
  app.add_option("--status", o->statusFile,
                 "Keep every port's state and last result in this JSON file, replaced atomically at every change")
      ->transform(cli::NotEmpty("a file"));
  app.add_flag("--fast", o->fast,
               "The fast timing profile for every port: no wait after a valid reply or before each record, "
               "the record memory in larger blocks, and the classic timing again for the rest of an exchange "
               "from its first missing or bad reply (default: the classic timing)");
  AddHook(app, "--on-download", o->onDownload,
          "Run this program after every download whose end is recorded (stored, failed or stopped), with "
          "ORVIK_DEVICE, ORVIK_READER_ID, ORVIK_DOWNLOAD_ID, ORVIK_RESULT, ORVIK_RECORDS_NEW, ORVIK_RECORDS_HELD "
          "and ORVIK_STORE (a password masked) in its environment, and the watch's own without PGPASSWORD. CMD is split into words as a shell splits "
          "them ('...', \"...\", \\) and run directly, never through a shell: write sh -c '...' for pipes, "
          "redirections or variables. Its output goes to the log; its failure changes nothing else; one at a "
          "time per port, the next one waiting its turn");
  AddHook(app, "--on-attention", o->onAttention,
          "Run this program, as --on-download runs its own, when a port comes to need attention, with "
          "ORVIK_RESULT=needs attention, ORVIK_CAUSE and ORVIK_FAILURES besides");
  // From one second to one hour. Zero is refused, so it cannot be used to mean no limit.
  app.add_option("--hook-timeout", o->hookSeconds,
                 "Seconds a hook may run (default 60); then it is sent SIGTERM, and SIGKILL 5 s later. A "
                 "stopping watch waits for the hooks running, up to this long; a second signal kills them")
      ->transform(cli::WholeNumber(1, 3600));
  app.add_option("--http", o->http,
                 "Serve the station's web view from this watch: a live tile for every cradle, the pages and API of "
                 "orvik serve over its --db, /api/status and /events; [ADDR:]PORT, without ADDR 127.0.0.1 (this "
                 "machine only); PORT 0 picks a free one (the address is logged)");
  app.add_option("--http-token-file", o->httpTokenFile,
                 "A file whose first line is the bearer token every request of the web view must carry (or a "
                 "browser's session cookie once it logged in with the token on the form it is shown), at least 16 "
                 "characters; needed to listen on any address but loopback")
      ->check(CLI::ExistingFile);
  app.add_option("--library", o->library, "Control library to load (default: liborvik.so beside this program)")
      ->transform(cli::NotEmpty("a control library"));
  app.footer(
      "Runs until SIGTERM or SIGINT, which let every exchange in progress end with its reader restarted (never "
      "reset before its records are stored), then exits 0; a second signal stops at once. One log line an event "
      "on standard error (with a <N> priority prefix under systemd).");
  // Runs after the parse and the callback, so `id` and `deviceIds` are settled by then. What
  // RunWatch returns becomes the program's exit status.
  return [o] { return cli::RunWatch(*o); };
}

// The constant exists for its initializer, which adds the command to the registry during static
// initialization, before main looks for subcommands.
const bool kRegistered = cli::RegisterSubcommand(
    {"watch", "Download every reader put in a cradle on any number of ports, once per docking, until stopped",
     SetUpWatch});

}  // namespace
