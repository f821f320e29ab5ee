/*
 * Works out display tiles from the watch's status JSON, then writes them as HTML or JSON.
 * FromStatus picks out the port entries and TileOf turns each into finished texts; both writers
 * read only the finished tiles, so the rules for a port's state live in TileOf alone. The lookups
 * check a value's type before reading it, so a missing or wrongly typed entry becomes an empty
 * text or no number, not an exception.
 */
#include "web/PortTile.h"

#include "web/HtmlText.h"

namespace web {

namespace {

std::string Text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole number that may be missing or null.
std::optional<std::int64_t> Number(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  // A fraction or a number in quotes counts as missing too: 42.5 gives no value.
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::string Plural(std::int64_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

PortTile TileOf(const nlohmann::json& port) {
  PortTile t;
  t.device = Text(port, "device");
  const std::string state = Text(port, "state");
  // The port's own problem text wins; last_cause is used only when that is empty and
  // failures_in_a_row is above 0.
  t.problem = Text(port, "problem");
  // The cause of the failures in a row, while there are any.
  if (t.problem.empty() && Number(port, "failures_in_a_row").value_or(0) > 0) t.problem = Text(port, "last_cause");
  // An empty object stands in for a missing or null last_download, so the lookups in it find
  // nothing and lastOutcome stays "". contains is asked first because operator[] on a const object
  // needs the key to exist.
  const nlohmann::json last = port.contains("last_download") && port["last_download"].is_object()
                                  ? port["last_download"]
                                  : nlohmann::json::object();
  t.lastOutcome = Text(last, "outcome");
  if (const std::optional<std::int64_t> id = Number(port, "reader_id")) t.reader = "Reader " + std::to_string(*id);
  if (const std::optional<std::int64_t> group = Number(port, "group")) t.group = "Group " + std::to_string(*group);

  if (state == "downloading") {
    t.state = "downloading";
    const std::optional<std::int64_t> percent = Number(port, "percentage");
    t.label = percent ? "Downloading " + std::to_string(*percent) + " %" : "Downloading";
    if (const std::optional<std::int64_t> n = Number(port, "records_so_far"))
      t.progress = Plural(*n, "record") + " so far";
  } else if (state == "docked") {
    // A docked port takes its state from its last download: stored gives done, failed gives
    // failed, and stopped or no outcome leaves it docked.
    t.state = t.lastOutcome == "stored" ? "done" : t.lastOutcome == "failed" ? "failed" : "docked";
    t.label = t.state == "done" ? "Done" : t.state == "failed" ? "Failed" : "Docked";
  } else if (state == "needs attention") {
    t.state = "needs-attention";
    t.label = "Needs attention";
  } else if (state == "waiting-for-device") {
    t.state = "waiting";
    t.label = "Waiting for the device";
  } else if (state.empty()) {
    t.state = "unknown";
    t.label = "Unknown";
  } else {
    // Any other state passes through as it is, and its label swaps dashes for spaces: "self-test"
    // is shown as "Self test".
    t.state = state;
    for (const char c : state) t.label += c == '-' ? ' ' : c;
    // label has a first character here because the empty state was handled above. The cast
    // matters: toupper is undefined for a negative char.
    t.label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t.label[0])));
  }
  // Without an outcome the text stays empty; with one, a missing record count is shown as 0
  // records.
  if (!t.lastOutcome.empty()) {
    t.last = "Last download " + Text(last, "at") + ": " + Plural(Number(last, "records").value_or(0), "record") +
             ", " + t.lastOutcome;
    if (const std::string meaning = Text(last, "meaning"); !meaning.empty()) t.last += " (" + meaning + ")";
  }
  return t;
}

}  // namespace

std::vector<PortTile> PortTile::FromStatus(const nlohmann::json& status) {
  std::vector<PortTile> tiles;
  // Anything but an object with a "ports" array gives no tiles, and entries that are not objects
  // are skipped, so there can be fewer tiles than entries.
  if (!status.is_object() || !status.contains("ports") || !status["ports"].is_array()) return tiles;
  for (const nlohmann::json& port : status["ports"])
    if (port.is_object()) tiles.push_back(TileOf(port));
  return tiles;
}

nlohmann::json PortTile::Json() const {
  return nlohmann::json{{"device", device},   {"state", state},     {"label", label},
                        {"reader", reader},   {"progress", progress}, {"last", last},
                        {"last_outcome", lastOutcome}, {"problem", problem}, {"group", group}};
}

std::string TilesHtml(const std::vector<PortTile>& tiles) {
  // The same elements the page's script makes from the live stream.
  std::string out = "<section id=\"cradles\"><h2>Cradles</h2><div class=\"tiles\" id=\"tiles\">";
  for (const PortTile& t : tiles) {
    // The state may come straight from the status text, so it is escaped even as part of a class
    // name.
    out += "<article class=\"tile tile-" + HtmlText(t.state) + "\" data-device=\"" + HtmlText(t.device) + "\">";
    out += "<h3 class=\"device\">" + HtmlText(t.device) + "</h3>";
    if (!t.group.empty()) out += "<p class=\"group\">" + HtmlText(t.group) + "</p>";
    out += "<p class=\"state\">" + HtmlText(t.label) + "</p>";
    // From here on the paragraphs are written even when their text is empty; only the group's is
    // left out.
    out += "<p class=\"reader\">" + HtmlText(t.reader) + "</p>";
    out += "<p class=\"progress\">" + HtmlText(t.progress) + "</p>";
    out += "<p class=\"last outcome-" + HtmlText(t.lastOutcome) + "\">" + HtmlText(t.last) + "</p>";
    out += "<p class=\"problem\">" + HtmlText(t.problem) + "</p>";
    out += "</article>";
  }
  if (tiles.empty()) out += "<p class=\"none\">The watch has not said how its ports are yet.</p>";
  return out + "</div><p class=\"live\" id=\"live\">Updated as it happens.</p></section>";
}

std::string TilesJson(const std::vector<PortTile>& tiles) {
  nlohmann::json list = nlohmann::json::array();
  for (const PortTile& t : tiles) list.push_back(t.Json());
  // By default dump throws on text that is not valid UTF-8; with replace, one bad port text does
  // not stop the whole update. The -1 keeps the JSON on one line.
  return nlohmann::json{{"tiles", std::move(list)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace web
