// The records that match a query, streamed as `orvik export` writes them
// (the same rows in the same order, CSV with its header or JSON lines),
// read from the store a page at a time as the client takes them, so an
// export of any size holds one page in memory.
#pragma once

#include "store/RecordWriter.h"
#include "web/HttpResponse.h"
#include "web/RecordQuery.h"
#include "web/StationQueries.h"

namespace web {

// A page that cannot be read ends the stream early (the client sees a
// cut-off transfer, not a complete one).
HttpResponse::Stream ExportStream(StationQueries queries, RecordQuery query, store::RecordFormat format);

}  // namespace web
