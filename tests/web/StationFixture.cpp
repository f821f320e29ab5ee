#include "tests/web/StationFixture.h"

namespace webtest {

namespace {

struct Planned {
  std::int64_t reader;
  std::string device;
  std::string station;
  std::string clock;
  std::vector<std::pair<long, std::string>> records;  // seconds ago, data
  enum { Complete, Failed, Running } end;
};

}  // namespace

std::string LocalStamp(std::time_t now, long secondsAgo) {
  const std::time_t at = now - secondsAgo;
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

Result<StationFixture> FillStation(store::Database& db, std::time_t now, int bulk) {
  const std::string markup = "<img src=x onerror=alert(1)>";
  std::vector<Planned> plan{
      {300, "/dev/ttyUSB0", "north", LocalStamp(now, 4 * 3600),
       {{3 * 3600, "ITEM-300-1"}, {3 * 3600 - 60, "ITEM-300-2"}, {2 * 3600, "ITEM-300-3"}, {600, "ITEM-300-4"}},
       Planned::Complete},
      {301, "/dev/ttyUSB1", "south", LocalStamp(now, 3 * 86400),
       {{2 * 86400, markup}, {2 * 86400 - 30, "<script>document.title='ran'</script>"}, {86400 + 7200, "a,b\"c"},
        {5 * 3600, "ITEM-301-4"}},
       Planned::Complete},
      {300, "/dev/ttyUSB1", "south", LocalStamp(now, 3600), {{1800, "ITEM-300-5"}, {1200, "ITEM-300-6"}},
       Planned::Failed},
      {302, "/dev/ttyUSB0", "north", LocalStamp(now, 60), {}, Planned::Running},
  };
  if (bulk > 0) {
    Planned many{303, "/dev/ttyUSB2", "north", LocalStamp(now, 20 * 86400), {}, Planned::Complete};
    for (int i = 0; i < bulk; ++i) many.records.emplace_back(19 * 86400 - i, "BULK-" + std::to_string(i));
    plan.push_back(std::move(many));
  }
  StationFixture f;
  f.markup = markup;
  for (const Planned& p : plan) {
    Result<std::unique_ptr<store::RecordSink>> sink = db.StartDownload({p.reader, p.device, p.station});
    if (!sink) return Failure{sink.Error()};
    ++f.downloads;
    const std::int64_t download = f.downloads;
    store::InputRow clock{0, p.clock.substr(0, 10), p.clock.substr(11), "", "", "", p.clock, std::nullopt};
    if (Result<void> w = (*sink)->Write(clock); !w) return Failure{w.Error()};
    for (const auto& [ago, data] : p.records) {
      const std::string ts = LocalStamp(now, ago);
      store::InputRow row{1, ts.substr(0, 10), ts.substr(11), data, ts.substr(0, 10), ts.substr(11), ts, std::nullopt};
      if (Result<void> w = (*sink)->Write(row); !w) return Failure{w.Error()};
      f.records.push_back({p.reader, p.device, p.station, download, ts, data});
    }
    if (p.end == Planned::Running) {
      ++f.running;
      continue;  // never finished: a download in progress (or one whose program was killed)
    }
    const bool complete = p.end == Planned::Complete;
    if (Result<void> done = (*sink)->Finish({complete ? store::Outcome::Complete : store::Outcome::Failed,
                                             static_cast<std::int16_t>(complete ? 0 : 68), complete});
        !done)
      return Failure{done.Error()};
    ++(complete ? f.complete : f.failed);
  }
  return f;
}

}  // namespace webtest
