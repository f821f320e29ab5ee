// The station page's one script, built into the program (served at
// /assets/station.js): it keeps the cradles' tiles up to date from the live
// stream (/events), putting every text in place as text, never as markup;
// and when a download has ended it fetches the totals, charts and latest
// downloads again (/fragments/summary, the server's own escaped HTML), a
// few ends close together in one fetch.
#pragma once

namespace web {

const char* StationScript();

}  // namespace web
