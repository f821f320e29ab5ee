/*
 * Returns a function that gives the next piece of the export at each call, and nullopt once it is
 * finished. Query, cursor and row writer live in one shared state, so copies of the function
 * continue the same export.
 */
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
  std::optional<RecordCursor> cursor;
  store::ExportRows rows;
  bool headerSent = false;
  bool done = false;
};

}  // namespace

HttpResponse::Stream ExportStream(StationQueries queries, RecordQuery query, store::RecordFormat format) {
  auto state = std::make_shared<ExportState>(
      ExportState{std::move(queries), std::move(query), std::nullopt, store::ExportRows(format)});
  return [state]() -> std::optional<std::string> {
    if (state->done) return std::nullopt;
    std::string chunk;
    if (!state->headerSent) {
      state->headerSent = true;
      chunk = state->rows.Header();
    }
    auto page = state->queries.Records(state->query, state->cursor, StationQueries::Order::OldestFirst, kPage);
    if (!page) throw std::runtime_error(page.Error());
    for (const StationRecord& r : *page) {
      for (const std::string& line : state->rows.For(r.stored)) chunk += line;
    }
    // A page shorter than kPage is the last. With exactly 1000 records the third call reads an
    // empty page and ends there, without reaching back().
    if (static_cast<std::int64_t>(page->size()) < kPage) state->done = true;
    else state->cursor = RecordCursor{page->back().stored.store, page->back().stored.position};
    return chunk;
  };
}

}  // namespace web
