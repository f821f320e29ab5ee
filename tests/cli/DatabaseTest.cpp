// `orvik download --db` end to end over a pseudo-terminal against a
// simulated reader: the database holds exactly the reader's store with ISO
// timestamps; a download that fails half-way followed by a clean one leaves
// every record once and the first marked unfinished and superseded; two
// readers with the same ID and store clock keep both sets; the same on a
// real PostgreSQL server; a database that fails stops the download before
// the reader's reset; a kill between two records loses nothing reported.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "store/Database.h"
#include "tests/cli/ResetCases.h"
#include "tests/cli/SimulatorProgram.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ResultAssertions.h"

namespace {

using clitest::Lines;
using clitest::RunOrvik;

// Twelve records 32 s apart after the reader's clock (08:30), 12 bytes each
// in the reader's memory: five blocks of 32 bytes.
std::string RecordFile() {
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    const int s = 32 * i;
    char line[64];
    std::snprintf(line, sizeof line, "2025-06-02 08:%02d:%02d,ITEM-%05d\n", 30 + s / 60, s % 60, i);
    text += line;
  }
  return text;
}

std::string Timestamp(int i) {
  const int s = 32 * i;
  char ts[32];
  std::snprintf(ts, sizeof ts, "2025-06-02T08:%02d:%02d", 30 + s / 60, s % 60);
  return ts;
}

class DatabaseDownload : public ::testing::Test {
 protected:
  void SetUp() override { clitest::WriteFile(records, RecordFile()); }

  // One download of a simulated reader holding the twelve records, plus
  // `extra` flags; the reader's transcript goes to `transcript`.
  clitest::RunResult Download(const std::string& db, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"download", "--simulate", "--instant", "--records", records, "--clock",
                                  "2506020830", "--db", db, "--transcript", transcript};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunOrvik(args, 60000);
  }

  std::unique_ptr<store::Database> Open(const std::string& target) {
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(target, store::Access::ReadOnly);
    EXPECT_TRUE(Succeeded(db));
    if (!db) return nullptr;
    return std::move(*db);
  }

  std::vector<store::StoredRecord> Stored(store::Database& db) {
    std::vector<store::StoredRecord> out;
    EXPECT_TRUE(Succeeded(db.Records({}, [&](const store::StoredRecord& r) {
      out.push_back(r);
      return true;
    })));
    return out;
  }

  std::vector<store::DownloadSummary> Downloads(store::Database& db) {
    Result<std::vector<store::DownloadSummary>> all = db.Downloads();
    EXPECT_TRUE(Succeeded(all));
    if (!all) return {};
    return std::move(*all);
  }

  // The whole store once, in order, with its timestamps, in one reader store.
  void ExpectEveryRecordOnce(store::Database& db) {
    const auto stored = Stored(db);
    ASSERT_EQ(stored.size(), 12u);
    for (int i = 1; i <= 12; ++i) {
      const store::StoredRecord& r = stored[static_cast<std::size_t>(i - 1)];
      EXPECT_EQ(r.position, i);
      EXPECT_EQ(r.data, "ITEM-" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i));
      EXPECT_EQ(r.timestamp, Timestamp(i));
      EXPECT_EQ(r.storeClock, "2025-06-02T08:30:00");
    }
  }

  // A failed download, then a clean one: the second supersedes the first.
  void FailThenSucceed(const std::string& db) {
    const auto failed = Download(db, {"--fault", "hangup,on=block-read,nth=3", "--no-error-box"});
    ASSERT_TRUE(failed.finished);
    EXPECT_NE(failed.status, 0) << failed.err;
    EXPECT_NE(failed.err.find("unfinished"), std::string::npos) << failed.err;
    EXPECT_EQ(clitest::ReadFile(transcript).find("W 0800.42"), std::string::npos) << "the reader was reset";

    const auto clean = Download(db);
    ASSERT_TRUE(clean.finished);
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_NE(clean.err.find("already held from download 1"), std::string::npos) << clean.err;

    auto d = Open(db);
    ASSERT_TRUE(d);
    ExpectEveryRecordOnce(*d);
    const auto downloads = Downloads(*d);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0].outcome, "failed");
    EXPECT_FALSE(downloads[0].resetAcknowledged);
    EXPECT_EQ(downloads[0].supersededBy, downloads[1].id);
    EXPECT_GT(downloads[0].recordsNew, 0);
    EXPECT_LT(downloads[0].recordsNew, 12);
    EXPECT_EQ(downloads[1].outcome, "complete");
    EXPECT_TRUE(downloads[1].resetAcknowledged);
    EXPECT_EQ(downloads[1].supersedes, downloads[0].id);
    EXPECT_EQ(downloads[1].recordsHeld, downloads[0].recordsNew);
    EXPECT_EQ(downloads[1].recordsNew + downloads[1].recordsHeld, 12);
  }

  clitest::TempDir dir;
  std::string records = dir.File("records.txt");
  std::string transcript = dir.File("transcript.txt");
};

TEST_F(DatabaseDownload, TheDatabaseHoldsExactlyTheReadersStoreAndNoRows) {
  const std::string db = dir.File("scans.db");
  const auto r = Download(db);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "with --db alone the rows go to the database only";
  auto d = Open(db);
  ASSERT_TRUE(d);
  ExpectEveryRecordOnce(*d);
  const auto stored = Stored(*d);
  EXPECT_EQ(stored[0].dateText, "20250602");  // the control's own texts beside the timestamp
  EXPECT_EQ(stored[0].timeText, "08:30:32 am");
  const auto downloads = Downloads(*d);
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].outcome, "complete");
  EXPECT_TRUE(downloads[0].resetAcknowledged);
  EXPECT_EQ(downloads[0].recordsNew, 12);

  // And out again, in the rows of a download, each with where it came from.
  const auto out = RunOrvik({"export", "--db", db, "--since", Timestamp(11)}, 20000);
  EXPECT_EQ(out.status, 0) << out.err;
  const std::string from = ",1,0," + downloads[0].device + "," + downloads[0].station + ",";
  EXPECT_EQ(Lines(out.out), (std::vector<std::string>{"type,date,time,record,download,reader,device,station,position",
                                                      "0,2025-06-02,08:30:00," + from,
                                                      "1,2025-06-02,08:35:52,ITEM-00011" + from + "11",
                                                      "1,2025-06-02,08:36:24,ITEM-00012" + from + "12"}));
}

TEST_F(DatabaseDownload, AFailedDownloadIsSupersededAndEveryRecordLandsOnce) {
  FailThenSucceed(dir.File("scans.db"));
}

// The formats a download shows its rows in are for the eye only: the store
// keeps every record's full moment and compares on it, so a partial
// download in one format and a full one in another store every record once.
TEST_F(DatabaseDownload, TheShownFormatsNeverChangeWhichRecordsAreTheSame) {
  struct Case {
    std::vector<std::string> partial, full;
    std::string firstRecordRow;  // as the full download shows it
  } const cases[] = {
      {{"--time-format", "0"}, {"--time-format", "2"}, "1,06-02-2025,08:30:32,ITEM-00001"},
      {{"--date-format", "6", "--time-format", "1"}, {}, "1,2025-06-02,08:30:32,ITEM-00001"},
      {{}, {"--date-format", "5", "--time-format", "4"}, "1,250602,0830,ITEM-00001"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string db = dir.File("scans" + std::to_string(++n) + ".db");
    std::vector<std::string> partial = {"--fault", "hangup,on=block-read,nth=3", "--no-error-box"};
    partial.insert(partial.end(), c.partial.begin(), c.partial.end());
    const auto failed = Download(db, partial);
    ASSERT_TRUE(failed.finished);
    EXPECT_NE(failed.status, 0) << failed.err;

    std::vector<std::string> full = {"--output", "-"};
    full.insert(full.end(), c.full.begin(), c.full.end());
    const auto clean = Download(db, full);
    ASSERT_TRUE(clean.finished);
    EXPECT_EQ(clean.status, 0) << clean.err;
    const std::vector<std::string> rows = Lines(clean.out);
    ASSERT_GE(rows.size(), 3u) << clean.out;
    EXPECT_EQ(rows[2], c.firstRecordRow);

    auto d = Open(db);
    ASSERT_TRUE(d);
    ExpectEveryRecordOnce(*d);
    const auto downloads = Downloads(*d);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[1].recordsHeld, downloads[0].recordsNew) << n;
    EXPECT_EQ(downloads[1].recordsNew + downloads[1].recordsHeld, 12) << n;
  }
}

TEST_F(DatabaseDownload, TwoReadersWithTheSameIdAndStoreClockKeepBothSets) {
  const std::string db = dir.File("scans.db");
  for (int reader = 0; reader < 2; ++reader) {
    const auto r = Download(db);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  auto d = Open(db);
  ASSERT_TRUE(d);
  const auto stored = Stored(*d);
  EXPECT_EQ(stored.size(), 24u);
  const auto downloads = Downloads(*d);
  ASSERT_EQ(downloads.size(), 2u);
  for (const auto& download : downloads) {
    EXPECT_EQ(download.recordsNew, 12);
    EXPECT_EQ(download.supersedes, 0);
  }
}

// Unlocked with ID 0, a reader names itself: the download reads its ID
// right after the unlock and files its records under it; without the read
// the exchange is the one it always was.
TEST_F(DatabaseDownload, AReaderUnlockedWithIdZeroIsKnownByTheIdItReports) {
  for (const bool readId : {true, false}) {
    SCOPED_TRACE(readId ? "identity read" : "--no-read-id");
    const std::string db = dir.File(readId ? "with.db" : "without.db");
    std::vector<std::string> extra{"--id", "0", "--reader-id", "300"};
    if (!readId) extra.push_back("--no-read-id");
    const auto r = Download(db, extra);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string lines = clitest::ReadFile(transcript);
    const std::size_t unlock = lines.find("I 0000");
    const std::size_t identity = lines.find("R 084C.04");
    const std::size_t count = lines.find("R 0840");
    ASSERT_NE(unlock, std::string::npos) << lines;
    if (readId) {
      ASSERT_NE(identity, std::string::npos) << lines;
      EXPECT_LT(unlock, identity);
      EXPECT_LT(identity, count);
    } else {
      EXPECT_EQ(lines.find("084C"), std::string::npos) << lines;
    }
    auto d = Open(db);
    ASSERT_TRUE(d);
    const auto downloads = Downloads(*d);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].readerId, 0);
    EXPECT_EQ(downloads[0].reportedReaderId, readId ? std::optional<std::int64_t>(300) : std::nullopt);
    for (const store::StoredRecord& s : Stored(*d)) EXPECT_EQ(s.readerId, readId ? 300 : 0);
    const auto listed = RunOrvik({"downloads", "--db", db}, 20000);
    EXPECT_EQ(listed.out.find("reported its ID, unlocked with 0") != std::string::npos, readId) << listed.out;
  }
}

// A reader that never gives a valid answer to the read of its ID (silent,
// a wrong checksum, noise) is downloaded in full all the same, its identity
// unknown, said once on standard error; its records are filed under the ID
// sent and the reader is reset.
TEST_F(DatabaseDownload, AReaderThatNeverAnswersTheIdentityReadIsDownloadedInFull) {
  for (const char* fault : {"silent,on=id-read,times=all", "badsum,on=id-read,times=all"}) {
    SCOPED_TRACE(fault);
    const std::string db = dir.File(std::string(fault).substr(0, 6) + ".db");
    const auto r = Download(db, {"--id", "0", "--reader-id", "300", "--fault", fault});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t said = r.err.find("identity unknown");
    ASSERT_NE(said, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("identity unknown", said + 1), std::string::npos) << "said once: " << r.err;
    const std::string lines = clitest::ReadFile(transcript);
    EXPECT_NE(lines.find("R 084C.04"), std::string::npos) << lines;
    EXPECT_NE(lines.find("W 0800.42"), std::string::npos) << "the reader was reset";
    auto d = Open(db);
    ASSERT_TRUE(d);
    const auto downloads = Downloads(*d);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].outcome, "complete");
    EXPECT_FALSE(downloads[0].reportedReaderId);
    const std::vector<store::StoredRecord> stored = Stored(*d);
    EXPECT_EQ(stored.size(), 12u);
    for (const store::StoredRecord& s : stored) EXPECT_EQ(s.readerId, 0);
  }
}

TEST_F(DatabaseDownload, ADatabaseThatCannotBeOpenedStopsBeforeTheExchange) {
  const auto r = Download(dir.File("no-such-folder/scans.db"));
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open the database"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  EXPECT_EQ(clitest::ReadFile(transcript).find("PC> "), std::string::npos) << "the reader was spoken to";
}

// A download that fails once the reader has confirmed the reset of its
// record store is final (its records are gone from the reader); one that
// fails on the reset itself stays unfinished, for the next to take over.
TEST_F(DatabaseDownload, AFailureAfterTheConfirmedResetClosesTheStoreOneBeforeLeavesItOpen) {
  int n = 0;
  for (const clitest::ResetCase& c : clitest::kResetCases) {
    SCOPED_TRACE(c.fault);
    const std::string db = dir.File("scans" + std::to_string(++n) + ".db");
    const auto r = Download(db, {"--fault", c.fault, "--no-error-box"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.err.find("unfinished") == std::string::npos, c.resetAcknowledged) << r.err;
    auto d = Open(db);
    ASSERT_TRUE(d);
    const auto downloads = Downloads(*d);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].outcome, "failed");
    EXPECT_EQ(downloads[0].resetAcknowledged, c.resetAcknowledged);
    EXPECT_EQ(downloads[0].recordsNew, 12);
  }
}

// A --device that is no serial device (missing, a folder, a FIFO, a socket)
// reaches no reader: the download records nothing, neither a new database
// file nor an unfinished download in an existing one.
TEST_F(DatabaseDownload, ADeviceThatReachesNoReaderRecordsNothing) {
  const std::string existing = dir.File("existing.db");
  ASSERT_EQ(Download(existing).status, 0);
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir.File("socket");
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const std::string& device : {dir.File("missing"), dir.Path(), fifo, socketPath}) {
    SCOPED_TRACE(device);
    const std::string fresh = dir.File("fresh.db");
    for (const std::string& db : {fresh, existing}) {
      const auto r = RunOrvik({"download", "--device", device, "--db", db, "--timeout", "0"}, 60000);
      ASSERT_TRUE(r.finished);
      EXPECT_EQ(r.status, 68) << r.err;
      EXPECT_EQ(r.err.find("unfinished"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    auto d = Open(existing);
    ASSERT_TRUE(d);
    EXPECT_EQ(Downloads(*d).size(), 1u);
  }
  close(listening);
}

// export and downloads only read: another program's SQLite file is refused
// in one line and left byte for byte as it was, with nothing beside it.
TEST_F(DatabaseDownload, TheReadCommandsLeaveAnotherProgramsDatabaseAsItWas) {
  clitest::TempDir other;
  const std::string path = other.File("other.db");
  sqlite3* made = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &made), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(made, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('keep me')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(made);
  const std::string bytes = clitest::ReadFile(path);
  for (const char* command : {"export", "downloads"}) {
    SCOPED_TRACE(command);
    const auto r = RunOrvik({command, "--db", path}, 20000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("no table downloads, stores, records"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::ReadFile(path), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.Path()), {}), 1);
  }
}

TEST_F(DatabaseDownload, AnOutputOfTheOtherFormatIsRefusedBeforeTheExchange) {
  const struct {
    const char* held;
    std::vector<std::string> flags;
  } cases[] = {
      {"type,date,time,record\r\n0,2025-06-02,08:30:00,\r\n", {"--format", "json"}},
      {"{\"type\":0,\"date\":\"2025-06-02\",\"time\":\"08:30:00\",\"record\":\"\"}\n", {}},
  };
  for (const auto& c : cases) {
    const std::string output = dir.File("rows.txt");
    clitest::WriteFile(output, c.held);
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), {"--output", output});
    const auto r = Download(dir.File("scans.db"), flags);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("refusing"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::ReadFile(output), c.held) << "the file is untouched";
    EXPECT_EQ(clitest::ReadFile(transcript).find("PC> "), std::string::npos) << "the reader was spoken to";
  }
}

TEST_F(DatabaseDownload, AKillBetweenTwoRecordsLosesNoReportedRecord) {
  // At the reader's 1200 bit/s the records come a few a second; the rows
  // go to the file only after the database committed them.
  const std::string db = dir.File("scans.db");
  const std::string rows = dir.File("rows.csv");
  clitest::ChildProgram download({clitest::OrvikPath(), "download", "--simulate", "--records", records, "--clock",
                                  "2506020830", "--db", db, "--output", rows});
  ASSERT_TRUE(download.Started());
  ASSERT_TRUE(clitest::WaitFor([&] { return Lines(clitest::ReadFile(rows)).size() >= 5; }, 30000));
  download.Signal(SIGKILL);
  ASSERT_TRUE(download.Finish(10000));
  const auto reported = Lines(clitest::ReadFile(rows));

  auto d = Open(db);
  ASSERT_TRUE(d);
  std::vector<store::SqlConnection::Row> check;
  ASSERT_TRUE(d->Connection().Run("PRAGMA integrity_check", {}, &check));
  EXPECT_EQ(check[0][0].value_or(""), "ok");
  const auto stored = Stored(*d);
  ASSERT_GE(stored.size() + 2, reported.size()) << "a reported record is missing";  // header and clock row
  for (std::size_t i = 2; i < reported.size(); ++i)
    EXPECT_EQ(reported[i].substr(reported[i].rfind(',') + 1), stored[i - 2].data);
  EXPECT_EQ(Downloads(*d)[0].outcome, "running");
  d.reset();

  // The killed download never reset the reader: the next one takes it over.
  const auto again = Download(db);
  EXPECT_EQ(again.status, 0) << again.err;
  d = Open(db);
  ASSERT_TRUE(d);
  ExpectEveryRecordOnce(*d);
}

// The same on a real PostgreSQL server, started here.
class PostgresDownload : public DatabaseDownload {
 protected:
  void SetUp() override {
    DatabaseDownload::SetUp();
    if (server.BinDir().empty()) GTEST_SKIP() << server.Error();
    ASSERT_TRUE(server.Running()) << server.Error();
    ASSERT_TRUE(Succeeded(server.CreateDatabase("scans")));
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);  // the child inherits it
  }
  PostgresServer server;
};

TEST_F(PostgresDownload, AFailedDownloadIsSupersededAndEveryRecordLandsOnce) { FailThenSucceed(server.Uri("scans")); }

// A password written into the address is warned about before the
// connection is tried, so the warning is there also when the server then
// refuses it; neither line shows the password.
TEST_F(PostgresDownload, APasswordInTheAddressIsWarnedAboutEvenWhenTheServerRefusesIt) {
  const std::string uri = server.Uri("scans") + "&password=wrong-Xy7";
  const std::vector<std::string> commands[] = {
      {"download", "--simulate", "--instant", "--records", records, "--clock", "2506020830", "--db", uri,
       "--transcript", transcript, "--no-error-box"},
      {"downloads", "--db", uri},
      {"export", "--db", uri},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const clitest::RunResult run = RunOrvik(args, 60000);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0], "orvik " + args[0] + ": warning: the database address carries a password, which other users "
                        "can see in the process list; put it in PGPASSWORD, ~/.pgpass or a service file instead");
    EXPECT_EQ(lines[1].rfind("orvik " + args[0] + ": cannot connect to ", 0), 0u) << lines[1];
    EXPECT_EQ(run.err.find("wrong-Xy7"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(clitest::ReadFile(transcript).find("W 0800.42"), std::string::npos) << "the reader was reset";
}

// Passwords with the characters that end a part of an address, written
// into every form of address a user may write, right and wrong: whether the
// server takes it or the address cannot even be read, the password shows
// nowhere, in neither form, on standard output or standard error.
TEST_F(PostgresDownload, APasswordShowsNowhereWhateverItHoldsAndWhereverItIsWritten) {
  unsetenv("PGPASSWORD");
  const auto encoded = [](const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
  };
  const std::string host = server.Uri("scans").substr(server.Uri("scans").find("host=") + 5);
  const std::string host_only = host.substr(0, host.find('&'));
  ASSERT_TRUE(Succeeded(store::Database::Open(server.Uri("scans") + "&password=" + PostgresServer::kPassword)));
  const struct {
    const char* role;
    const char* password;
  } passwords[] = {
      {"question", "qu?est1on"}, {"slash", "sl/ash9"}, {"at", "at@s1gn"}, {"percent", "per%c3nt"},
      {"colon", "co:l0n"},       {"every", "a?b/c@d%e:f"},
  };
  for (const auto& p : passwords) {
    const std::string role = std::string("pw_") + p.role;
    ASSERT_TRUE(Succeeded(server.Execute(
        "postgres", "CREATE ROLE " + role + " LOGIN IN ROLE " + PostgresServer::kUser + " PASSWORD '" + p.password + "'")));
    const std::string pw = p.password;
    // `breaks`: the characters a password may not hold in that form (a
    // wrong password: none work).
    const struct {
      const char* form;
      std::string address;
      const char* breaks;
    } forms[] = {
        {"URI user part, encoded", "postgresql://" + role + ":" + encoded(pw) + "@/scans?host=" + host_only, ""},
        {"URI parameter, encoded",
         "postgresql:///scans?host=" + host_only + "&user=" + role + "&password=" + encoded(pw), ""},
        {"key=value, quoted", "host=" + host_only + " dbname=scans user=" + role + " password='" + pw + "'", ""},
        {"URI user part, as typed", "postgresql://" + role + ":" + pw + "@/scans?host=" + host_only, "%@/"},
        {"URI parameter, as typed", "postgresql:///scans?host=" + host_only + "&user=" + role + "&password=" + pw,
         "%"},
        {"key=value, wrong", "host=" + host_only + " dbname=scans user=" + role + " password='" + pw + "x'", nullptr},
    };
    for (const auto& f : forms) {
      for (const char* command : {"downloads", "export"}) {
        SCOPED_TRACE(pw + ", " + f.form + ", " + command);
        const clitest::RunResult run = RunOrvik({command, "--db", f.address}, 30000);
        ASSERT_TRUE(run.finished);
        const std::string said = run.out + run.err;
        for (const std::string& form : {pw, encoded(pw)}) EXPECT_EQ(said.find(form), std::string::npos) << said;
        // Read as written, or refused: never read otherwise.
        const bool works = f.breaks != nullptr && pw.find_first_of(f.breaks) == std::string::npos;
        EXPECT_EQ(run.status, works ? 0 : 1) << run.err;
      }
    }
  }
  // A download names its database in its last line.
  const std::string address = "postgresql://pw_every:" + encoded("a?b/c@d%e:f") + "@/scans?host=" + host_only;
  const auto r = Download(address);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("postgresql://pw_every:***@/scans"), std::string::npos) << r.err;
  for (const std::string& form : {std::string("a?b/c@d%e:f"), encoded("a?b/c@d%e:f")})
    EXPECT_EQ((r.out + r.err).find(form), std::string::npos) << r.err;
}

TEST_F(PostgresDownload, ALostConnectionStopsTheDownloadBeforeTheReset) {
  const std::string rows = dir.File("rows.csv");
  clitest::ChildProgram download({clitest::OrvikPath(), "download", "--simulate", "--records", records, "--clock",
                                  "2506020830", "--db", server.Uri("scans"), "--output", rows, "--transcript",
                                  transcript, "--no-error-box"});
  ASSERT_TRUE(download.Started());
  ASSERT_TRUE(clitest::WaitFor([&] { return Lines(clitest::ReadFile(rows)).size() >= 3; }, 30000));
  server.Kill();
  ASSERT_TRUE(download.Finish(30000));
  EXPECT_EQ(download.Status(), 1) << download.Err();
  EXPECT_NE(download.Err().find("stopping before the reader is reset"), std::string::npos) << download.Err();
  EXPECT_EQ(download.Err().find(PostgresServer::kPassword), std::string::npos);
  EXPECT_EQ(download.Err().find("cannot record the end"), std::string::npos) << "the reason once";
  EXPECT_EQ(clitest::ReadFile(transcript).find("W 0800.42"), std::string::npos) << "the reader was reset";
}

// A download cut off where its end cannot be recorded stays "running": its
// program killed between two records (SQLite), or its PostgreSQL server
// gone in the middle. The next download of the same device on this
// station, by orvik download or orvik watch, holds the device's lock, so it
// knows that one is over: it ends it as failed (its end unknown), takes it
// over and stores only the records it lacked; the records the cut-off one
// stored stay exactly as they were.
struct UnendedCase {
  std::string backend;  // "sqlite": the program is killed; "postgresql": the server
  std::string next;     // the program of the next download: "download" or "watch"
};

void PrintTo(const UnendedCase& c, std::ostream* os) { *os << c.backend << ", then orvik " << c.next; }

std::string CaseName(const ::testing::TestParamInfo<UnendedCase>& info) {
  return info.param.backend + "_then_" + info.param.next;
}

class UnendedDownload : public DatabaseDownload, public ::testing::WithParamInterface<UnendedCase> {
 protected:
  void SetUp() override {
    DatabaseDownload::SetUp();
    if (GetParam().backend == "sqlite") {
      target = dir.File("scans.db");
      return;
    }
    server.emplace();
    if (server->BinDir().empty()) GTEST_SKIP() << server->Error();
    ASSERT_TRUE(server->Running()) << server->Error();
    ASSERT_TRUE(Succeeded(server->CreateDatabase("scans")));
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);  // the children inherit it
    target = server->Uri("scans");
  }
  // Every record row, by id, as the database holds it.
  std::vector<store::SqlConnection::Row> RecordTable() {
    auto d = Open(target);
    std::vector<store::SqlConnection::Row> rows;
    if (d) {
      EXPECT_TRUE(Succeeded(d->Connection().Run(
          "SELECT id, store, position, download, ts, date_text, time_text, data FROM records ORDER BY id", {}, &rows)));
    }
    return rows;
  }

  std::optional<PostgresServer> server;
  std::string target;
};

TEST_P(UnendedDownload, TheNextDownloadOfTheDeviceEndsItAndKeepsItsRecords) {
  clitest::Simulator sim(dir, {"--id", "300", "--records", records, "--clock", "2506020830", "--instant"});
  ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << "simulator's first line: " << sim.path;
  const std::string rows = dir.File("rows.csv");
  clitest::ChildProgram cut({clitest::OrvikPath(), "download", "--device", sim.path, "--id", "300", "--db", target,
                             "--output", rows, "--no-error-box"});
  ASSERT_TRUE(cut.Started());
  // The header, the clock and at least three records are committed.
  ASSERT_TRUE(clitest::WaitFor([&] { return Lines(clitest::ReadFile(rows)).size() >= 5; }, 30000));
  if (server) {
    server->Kill();
  } else {
    cut.Signal(SIGKILL);
  }
  ASSERT_TRUE(cut.Finish(30000));
  EXPECT_NE(cut.Status(), 0) << cut.Err();
  if (server) {
    ASSERT_TRUE(Succeeded(server->Restart()));
  }
  std::vector<store::DownloadSummary> downloads;
  {
    auto d = Open(target);
    ASSERT_TRUE(d);
    downloads = Downloads(*d);
  }
  ASSERT_EQ(downloads.size(), 1u);
  ASSERT_EQ(downloads[0].outcome, "running") << "the end was recorded after all: nothing to mend";
  const auto before = RecordTable();
  ASSERT_GE(before.size(), 3u);
  ASSERT_LT(before.size(), 12u);

  if (GetParam().next == "download") {
    const auto next = RunOrvik({"download", "--device", sim.path, "--id", "300", "--db", target}, 60000);
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(next.status, 0) << next.err;
  } else {
    const std::string status = dir.File("status.json");
    clitest::ChildProgram watch(
        {clitest::OrvikPath(), "watch", "--device", sim.path, "--id", "300", "--db", target, "--status", status});
    ASSERT_TRUE(watch.Started());
    const bool stored = clitest::WaitFor(
        [&] { return clitest::ReadFile(status).find("\"outcome\": \"stored\"") != std::string::npos; }, 60000);
    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.Finish(30000));
    ASSERT_TRUE(stored) << watch.Err();
    EXPECT_EQ(watch.Status(), 0) << watch.Err();
  }
  auto d = Open(target);
  ASSERT_TRUE(d);
  downloads = Downloads(*d);
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[0].outcome, "failed");
  EXPECT_EQ(downloads[0].endedAt, "") << "when it ended is not known";
  EXPECT_FALSE(downloads[0].resetAcknowledged);
  EXPECT_EQ(downloads[0].supersededBy, downloads[1].id);
  EXPECT_EQ(downloads[0].recordsNew, static_cast<std::int64_t>(before.size()));
  EXPECT_EQ(downloads[1].outcome, "complete");
  EXPECT_EQ(downloads[1].recordsHeld, static_cast<std::int64_t>(before.size()));
  ExpectEveryRecordOnce(*d);
  d.reset();
  const auto after = RecordTable();
  ASSERT_EQ(after.size(), 12u);
  EXPECT_EQ(std::vector<store::SqlConnection::Row>(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size())),
            before)
      << "a record of the cut-off download was changed, dated again or removed";
  const auto listed = RunOrvik({"downloads", "--db", target}, 20000);
  EXPECT_NE(listed.out.find("its program ended before it could record the end"), std::string::npos) << listed.out;
  EXPECT_TRUE(sim.Stop());
}

INSTANTIATE_TEST_SUITE_P(Cuts, UnendedDownload,
                         ::testing::Values(UnendedCase{"sqlite", "download"}, UnendedCase{"postgresql", "download"},
                                           UnendedCase{"sqlite", "watch"}, UnendedCase{"postgresql", "watch"}),
                         CaseName);

}  // namespace
