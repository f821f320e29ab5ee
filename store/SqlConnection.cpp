#include "store/SqlConnection.h"

namespace store {

// A connection that cannot read row by row reads the result whole, then
// hands it on.
Result<void> SqlConnection::Stream(std::string_view sql, const std::vector<Value>& params,
                                   const std::function<bool(const Row&)>& each) {
  std::vector<Row> rows;
  if (Result<void> read = Run(sql, params, &rows); !read) return read;
  for (const Row& row : rows)
    if (!each(row)) break;
  return {};
}

}  // namespace store
