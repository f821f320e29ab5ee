// The station page's one script, built into the program (served at
// /assets/station.js): it keeps the cradles' tiles up to date from the live
// stream (/events), putting every text in place as text, never as markup.
#pragma once

namespace web {

const char* StationScript();

}  // namespace web
