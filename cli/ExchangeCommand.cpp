// orvik download and orvik init: one exchange with a reader; each flag sets
// one of the control's properties (named in its help).
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "cli/exchange/ExchangeOptions.h"
#include "cli/store/StoreOptionChecks.h"
#include "cli/simulate/SimulatedReaderSetup.h"
#include "cli/Subcommand.h"
#include "cli/terminal/OptionChecks.h"

namespace {

// The footer of both subcommands' help, so it has to hold for a download and for an initialization
// alike.
constexpr char kExitCodes[] =
    "Exit status: 0 after a clean end; after a failed exchange the ComError code (24, 25, 57, 68, 69, 248-255; "
    "1 when the code is 0); 2 for bad usage; 130 after Ctrl-C, 129 after SIGHUP (the terminal closed), 143 after "
    "SIGTERM.";

// Declares the flags of either subcommand on `app` and returns the runner that starts the exchange
// once they are parsed. `mode` decides which options exist at all: a download also gets
// --no-read-id, --format, --output and --db, while the others are common to both, with only the
// help text of --id differing.
cli::Subcommand::Runner SetUp(CLI::App& app, StartMode mode) {
  // The options below are bound to fields of this object and are filled in during parsing, after
  // SetUp has returned. The runner's copy of the pointer is what keeps the object alive until
  // then, so the caller must hold on to the runner while it parses.
  auto o = std::make_shared<cli::ExchangeOptions>();
  // Comes from the subcommand's name and not from a flag, so it is set here, before any parsing.
  o->mode = mode;
  // vTimeOut is a 32-bit property: any such value reaches the control.
  const auto fits32 = cli::WholeNumber(std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max(), "32-bit");

  // The pointer is kept because the callback below has to know whether the option was given; the
  // stored number can't tell a default COM1 from one the user asked for.
  auto* port = app.add_option("--port", o->port,
                              "COM port of the reader, 1-4 (sets vCommPort to N-1; default 1, COM1); without "
                              "--device it is the platform's device /dev/ttyS0 for COM1 to /dev/ttyS3 for COM4")
                   ->transform(cli::WholeNumber(1, 4));
  auto* device = app.add_option("--device", o->device,
                                "Serial device of the reader, e.g. /dev/ttyUSB0 (set behind the COM port in the "
                                "platform's device table; no default: an exchange needs --device, --port or "
                                "--simulate, and opens no device that was not named)")
                     ->transform(cli::NotEmpty("the reader's serial device, e.g. /dev/ttyUSB0"));
  // The control refuses any other ID only once the exchange has started,
  // after the rows' header: refused here, before anything is written.
  app.add_option("--id", o->id,
                 mode == StartMode::Download ? "Reader ID sent with the unlock, 0-65535 (sets vID; default 0)"
                                             : "Reader ID written into the reader, 0-65535 (sets vID; default 0)")
      ->transform(cli::WholeNumber(0, 65535));
  // In an initialization the flag is not declared, so giving it there is a usage error and the
  // field keeps its default.
  if (mode == StartMode::Download)
    app.add_flag("--no-read-id", o->noReadId,
                 "Do not read the reader's own ID after the unlock (default: it is read, and the log and the "
                 "database name the reader by the ID it reports; a reader that does not answer is downloaded all "
                 "the same, its identity unknown)");
  app.add_option("--timeout", o->timeout,
                 "Reader time-out in seconds (sets vTimeOut; default 65): the unlock is sent S+1 times, 2 s apart; "
                 "below 5 counts as 5, 65 to 65535 as 65 (66 sends); only the low 16 bits count (65536 is 0)")
      ->transform(fits32);
  // Kept, like the time option below, for the runner to ask whether it was given: 0 is a valid
  // layout, so the value alone would not show it.
  auto* dateFormat =
      app.add_option("--date-format", o->dateFormat,
                     "Date layout, 0-8 (sets vFormatDate): 0 mm-dd-yyyy, 1 mm-dd-yy, 2 dd-mm-yyyy, 3 dd-mm-yy, "
                     "4 yyyymmdd, 5 yymmdd, 6 January 1, 1995, 7 Jan 1, 1995, 8 01-Jan-1995; rows then carry the "
                     "control's own texts (default: ISO 8601 dates, 2025-06-02)")
          ->transform(cli::WholeNumber(0, 8));
  auto* timeFormat =
      app.add_option("--time-format", o->timeFormat,
                     "Time layout on the 12-hour clock, 0-5 (sets vFormatTime): 0 hh:mm, 1 hh:mm am, 2 hh:mm:ss, "
                     "3 hh:mm:ss am, 4 hhmm, 5 hhmmss; rows then carry the control's own texts (default: 24-hour "
                     "times with seconds, 13:21:00)")
          ->transform(cli::WholeNumber(0, 5));
  auto* program = app.add_option("--program", o->programFile,
                                 "Load this reader program file into the reader (sets vProgFileName to FILE and "
                                 "vLoadProgram True; default: no program, vLoadProgram False; the data map is "
                                 "reset either way)")
                     ->transform(cli::NotEmpty("a reader program file"));
  // Both this flag and --program make vLoadProgram True but differ in vProgFileName, a file name
  // there and an empty one here, so only one of them can hold in an exchange.
  auto* builtin = app.add_flag("--builtin-program", o->builtinProgram,
                               "Load the control's built-in reader program (sets vLoadProgram True, vProgFileName "
                               "empty; default off); refused for a real reader while this build's table is a "
                               "placeholder");
  // One call is enough for both directions: CLI11 records an exclusion on each of the two options,
  // whichever comes first on the command line.
  program->excludes(builtin);
  // This flag and the next are stored in the negative, so that leaving them out keeps the
  // control's own default of True.
  app.add_flag("--no-status", o->noStatus, "No status text in the control's window (sets vShowStatus False; default True)");
  app.add_flag("--no-error-box", o->noErrorBox,
               "No error message box when the exchange fails (sets vShowErrors False; default True); ComError is "
               "reported all the same");
  app.add_flag("--interactive", o->interactive,
               "On a terminal, let the control's error box wait for Enter, as a modal box does (default: its "
               "text goes into the one line that reports the failure, and the program exits at once)");
  app.add_flag("--fast", o->fast,
               "The fast timing profile: no wait after a valid reply or before each record, and the record "
               "memory read in larger blocks; the first missing or bad reply goes back to the classic timing "
               "for the rest of the exchange (default: the classic timing)");
  // Only a download yields rows, so the choice of where they go and in what form is offered only
  // there.
  if (mode == StartMode::Download) {
    // A check and not a transform: the word is stored as typed and must match exactly, so "CSV" is
    // refused.
    app.add_option("--format", o->format,
                   "Rows: csv (default; header type,date,time,record; type 0 is the reader's clock, 1 a record) "
                   "or json (one object a line)")
        ->check(CLI::IsMember({"csv", "json"}));
    app.add_option("-o,--output", o->output,
                   "Append the rows to FILE (- for standard output), flushed to disk at every record before the "
                   "exchange goes on (default: standard output, or none with --db); a file of the other format is "
                   "refused; a new file is made readable by its owner only")
        ->transform(cli::NotEmpty("a file, or - for standard output"));
    app.add_option("--db", o->db,
                   "Store the download and its records in a SQLite database FILE (created when missing) or a "
                   "PostgreSQL database (postgresql://... URI; the password from PGPASSWORD, ~/.pgpass or a "
                   "service file), each record committed before the exchange goes on; a re-download after a "
                   "failure stores no record twice. Rows go to the database only, unless --output is given")
        ->transform(cli::DatabaseOption("a database file or a postgresql:// URI"));
  }
  app.add_option("--snapshot", o->snapshot,
                 "At the end, save the control's window as a PNG file, made readable by its owner only (default: "
                 "none)")
      ->transform(cli::NotEmpty("a PNG file"));
  app.add_option("--trace", o->trace,
                 "Write every command sent and every byte received, with times, to FILE in the layout of the "
                 "simulated reader's --transcript, for any device; a new file is made readable by its owner only "
                 "(default: none)")
      ->transform(cli::NotEmpty("a file"));
  auto* verbose = app.add_flag("-v,--verbose", o->verbose, "Print each step of the exchange on standard error");
  app.add_flag("-q,--quiet", o->quiet, "Print nothing on standard error but errors")->excludes(verbose);
  app.add_option("--library", o->library, "Control library to load (default: liborvik.so beside this program)")
      ->transform(cli::NotEmpty("a control library"));
  auto* window = app.add_flag("--window", o->window,
                              "Show the form with the control on the X display ($DISPLAY) while the exchange runs; "
                              "an error box is a real message box that waits for OK (default: no window)");
  // The need runs one way: --window works alone, but --keep-open without it is a usage error, as
  // there would be no window to keep.
  app.add_flag("--keep-open", o->keepOpen, "With --window: keep the window open after the end until it is closed")
      ->needs(window);
  auto* simulate = app.add_flag("--simulate", o->simulate,
                                "Run against a simulated reader that this program serves on a pseudo-terminal, "
                                "through the same serial path a real device takes (default: the real device of "
                                "the port); it holds sample records unless --records or --generate say "
                                "otherwise, and answers to --id");
  // A simulated reader brings its own pseudo-terminal, so a named device would contradict it.
  // --port is not excluded: `--simulate --port 2` is accepted and still chooses the COM port the
  // control sees.
  simulate->excludes(device);
  // The reader's flags are declared by a shared helper that writes into o->sim and returns the
  // options, so that they can be grouped in the help and tied to --simulate here. A flag added to
  // the helper's list gets both without a change in this loop.
  for (CLI::Option* flag : cli::AddSimulatedReaderFlags(
           app, o->sim, "--reader-id", "The simulated reader's ID (default: the --id value, 0 when out of range)")) {
    flag->group("Simulated reader (with --simulate)");
    // Without this a flag such as --records would be accepted for a real reader and have no
    // simulated one to act on.
    flag->needs(simulate);
  }
  app.footer(kExitCodes);
  // After the flags' own checks: which device is the user's to name.
  app.callback([port, device, simulate] {
    // count() is how often an option was given, not its value. A bare `orvik download` has three
    // zeros and is refused, although o->port has a default; `--port 1` names that same port and
    // passes. Throwing from the callback makes this a parse error, reported before the runner is
    // called.
    if (port->count() == 0 && device->count() == 0 && simulate->count() == 0)
      throw CLI::RequiredError(
          "the reader's device is not named: give --device PATH (e.g. /dev/ttyUSB0), --port N for the platform's "
          "/dev/ttyS0 to /dev/ttyS3, or --simulate",
          CLI::ExitCodes::RequiredError);
  });
  // The counts are read when the runner is called, after parsing; at set-up they would still be 0.
  // The two option pointers belong to `app`, so it must outlive the runner.
  return [o, dateFormat, timeFormat] {
    // Either flag alone switches both columns: with `--date-format 4` the times are the control's
    // own texts too, not the 24-hour default.
    o->controlTexts = dateFormat->count() > 0 || timeFormat->count() > 0;
    return cli::RunExchange(*o);
  };
}

// The constant exists for its initializer, which registers the subcommand during static
// initialization. The lambda supplies the mode, since a set-up function takes only the app.
const bool kDownload = cli::RegisterSubcommand(
    {"download", "Download a reader: its clock and every record, written as they arrive; then reset it",
     [](CLI::App& app) { return SetUp(app, StartMode::Download); }});
// The same set-up without the row options, so `orvik init --db FILE` finds no such option.
const bool kInit = cli::RegisterSubcommand(
    {"init", "Initialize a reader: clear its records (or load a program), set its clock and ID, restart it",
     [](CLI::App& app) { return SetUp(app, StartMode::Initialize); }});

}  // namespace
