// orvik serve: the station's pages, API and metrics over a database, read
// only, until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "cli/Subcommand.h"
#include "cli/store/StoreOptionChecks.h"
#include "store/Database.h"
#include "web/AccessToken.h"
#include "web/HttpServer.h"
#include "web/ListenAddress.h"
#include "web/ListenSetup.h"
#include "web/StationSite.h"
#include "web/StoreLink.h"

namespace {

// Serves a database over HTTP until a stop signal arrives. RunServe checks the listening options,
// opens the database, blocks the stop signals and then starts the server, whose handler passes
// each request to the StationSite, which works over the StoreLink. The calling thread meanwhile
// only waits in sigwait. Since each of these objects refers to the one before it, their order of
// declaration matters.
struct ServeOptions {
  std::string db;
  std::string http;
  std::string tokenFile;
};

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "orvik serve: %s\n", message.c_str());
  return status;
}

int RunServe(const ServeOptions& o) {
  // Checked before the database is opened, so a bad address or token file ends as a usage error,
  // not as status 1.
  Result<web::ListenSetup> listen = web::ListenSetup::FromOptions(o.http, o.tokenFile);
  if (!listen) return Fail(listen.Error(), cli::kUsageError);

  if (const std::optional<std::string> warning = store::Database::AddressWarning(o.db))
    std::fprintf(stderr, "orvik serve: warning: %s\n", warning->c_str());
  Result<std::unique_ptr<store::Database>> db = store::Database::Open(o.db, store::Access::ReadOnly);
  if (!db) return Fail(db.Error(), 1);

  // The server's thread starts with these blocked, so the signals come to
  // sigwait here.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // Writing to a connection the browser has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // The link takes over the open database and gets a function that opens it anew with the same
  // options. That function holds o by reference, so o must outlive the link.
  web::StoreLink store(
      std::move(*db), [&o] { return store::Database::Open(o.db, store::Access::ReadOnly); },
      [](const std::string& news) {
        std::fprintf(stderr, "orvik serve: %s\n", news.c_str());
        std::fflush(stderr);
      });
  web::StationSite site(store, [] { return std::time(nullptr); });
  Result<std::unique_ptr<web::HttpServer>> server =
      web::HttpServer::Start(listen->address, std::move(listen->token), [&site](const web::HttpRequest& r) { return site.Handle(r); });
  if (!server) return Fail(server.Error(), 1);
  // With port 0 the system picks the port, so the printed URL takes the number from the running
  // server, not from the options.
  web::ListenAddress bound = listen->address;
  bound.port = (*server)->Port();
  // The token itself was moved into the server above, so the file option tells whether one is
  // needed.
  std::fprintf(stderr, "orvik serve: serving %s at %s%s\n", store.Name().c_str(), bound.Url().c_str(),
               o.tokenFile.empty() ? "" : " (each request needs the token)");
  std::fflush(stderr);

  int signal = 0;
  // Takes one of the blocked signals and stores its number; no signal handler runs.
  sigwait(&stops, &signal);
  // The server goes first, while the site and the store its handler uses still exist.
  server->reset();
  std::fprintf(stderr, "orvik serve: stopped (%s)\n", signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
  return 0;
}

const bool kServe = cli::RegisterSubcommand(
    {"serve", "Serve a database's downloads, records and metrics as web pages and a JSON API, read only",
     [](CLI::App& app) -> cli::Subcommand::Runner {
       // The runner's copy of this pointer keeps the options alive for as long as RunServe refers
       // to them.
       auto o = std::make_shared<ServeOptions>();
       app.add_option("--db", o->db,
                      "The database: a SQLite file or a postgresql:// URI (the password from PGPASSWORD, ~/.pgpass or "
                      "a service file); opened only to read")
           ->required()
           ->transform(cli::DatabaseOption("a database file or a postgresql:// URI"));
       app.add_option("--http", o->http,
                      "Where to listen: [ADDR:]PORT; without ADDR 127.0.0.1 (this machine only); [::1]:PORT for IPv6; "
                      "PORT 0 picks a free one (the address served is printed)")
           ->required();
       app.add_option("--http-token-file", o->tokenFile,
                      "A file whose first line is the bearer token every request must carry (Authorization: Bearer "
                      "TOKEN, or a browser's session cookie once it logged in with the token on the form it is "
                      "shown), at least 16 characters; needed to listen on any address but loopback")
           ->check(CLI::ExistingFile);
       app.footer(
           "Pages: / (the station: totals, records per hour and per day, latest downloads), /downloads, /records "
           "(filters reader, device, station, download, since, until, text), /readers. API: /api/downloads, /api/records, "
           "/api/readers (JSON), /export.csv and /export.json (the rows of orvik export), /metrics (Prometheus), "
           "/healthz. Nothing served changes the database.");
       return [o] { return RunServe(*o); };
     }});

}  // namespace
