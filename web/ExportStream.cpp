#include "web/ExportStream.h"

#include <memory>
#include <stdexcept>

#include "store/ExportRows.h"

namespace web {

namespace {

constexpr std::int64_t kPage = 500;

struct ExportState {
  StationQueries queries;
  RecordQuery query;
  store::RecordFormat format;
  std::optional<RecordCursor> cursor;
  store::ExportRows rows;
  bool headerSent = false;
  bool done = false;
};

}  // namespace

HttpResponse::Stream ExportStream(StationQueries queries, RecordQuery query, store::RecordFormat format) {
  auto state =
      std::make_shared<ExportState>(ExportState{std::move(queries), std::move(query), format, std::nullopt, {}});
  return [state]() -> std::optional<std::string> {
    if (state->done) return std::nullopt;
    std::string chunk;
    if (!state->headerSent) {
      state->headerSent = true;
      if (state->format == store::RecordFormat::Csv) chunk = store::CsvHeader();
    }
    auto page = state->queries.Records(state->query, state->cursor, StationQueries::Order::OldestFirst, kPage);
    if (!page) throw std::runtime_error(page.Error());
    for (const StationRecord& r : *page) {
      for (const store::RecordRow& row : state->rows.For(r.stored))
        chunk += state->format == store::RecordFormat::Csv ? store::CsvLine(row) : store::JsonLine(row);
    }
    if (static_cast<std::int64_t>(page->size()) < kPage) state->done = true;
    else state->cursor = RecordCursor{page->back().stored.store, page->back().stored.position};
    return chunk;
  };
}

}  // namespace web
