// The station pages' one style sheet, built into the program (served at
// /assets/station.css), so the pages look the same on a site with no
// internet.
#pragma once

namespace web {

const char* StationStyle();

}  // namespace web
