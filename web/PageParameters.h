// The paging parameters of the station's pages and API: how many rows
// (limit) and where the page starts (a download's id, or a record cursor).
// A failure names the parameter that is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Result.h"
#include "web/HttpRequest.h"
#include "web/RecordCursor.h"

namespace web {

// `limit`, 1 to `most`; `usual` when it is not given.
Result<std::int64_t> PageLimit(const HttpRequest& request, std::int64_t usual, std::int64_t most);
// `before`: a download's id; 0 when it is not given.
Result<std::int64_t> DownloadsBefore(const HttpRequest& request);
// The record cursor in parameter `name`; nothing when it is not given.
Result<std::optional<RecordCursor>> RecordCursorParameter(const HttpRequest& request, const std::string& name);

}  // namespace web
