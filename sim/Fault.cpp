/*
 * Turns the text form of a fault into a Fault, and gives the kind names and the help text. Parse
 * takes the comma-separated items from left to right: the first is looked up in kKinds, the later
 * ones are key=value settings written straight into the result. The first item it cannot accept
 * ends the parse with a Failure that quotes the whole text. FaultPlan counts and shapes replies
 * with the numbers stored here and does not check them again.
 */
#include "sim/Fault.h"

#include <charconv>

namespace sim {
namespace {

struct KindInfo {
  Fault::Kind kind;
  const char* name;
  bool takesArgument;  // an "=ARG" is required
};

// Parse and KindName both work from this table, so a new kind needs a row here; without one Parse
// rejects its name and KindName gives "?".
constexpr KindInfo kKinds[] = {
    {Fault::Kind::Silent, "silent", false},      {Fault::Kind::Garbage, "garbage", false},
    {Fault::Kind::BadChecksum, "badsum", false}, {Fault::Kind::LowerCase, "lowercase", false},
    {Fault::Kind::NoLineFeed, "nolf", false},    {Fault::Kind::TrailingText, "trailing", false},
    {Fault::Kind::Late, "late", true},           {Fault::Kind::Repeat, "repeat", true},
    {Fault::Kind::Previous, "previous", false},  {Fault::Kind::Drop, "drop", true},
    {Fault::Kind::HangUp, "hangup", false},      {Fault::Kind::LineErrors, "errors", true},
};

// A whole non-negative number, decimal or 0x hex.
std::optional<long> ReadNumber(std::string_view text) {
  int base = 10;
  // The prefix counts only with a digit behind it: "0x" alone stays decimal, stops at the "x" and
  // is refused, while "0x1F" gives 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  long value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be used up, so "12ms" is refused. Refusing negatives also keeps a typed -1
  // from passing for kAtNextCommand.
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

const char* Fault::KindName(Kind kind) {
  for (const KindInfo& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "?";
}

Result<Fault> Fault::Parse(std::string_view spec) {
  Fault fault;
  bool first = true;
  // Built before the loop, because spec is cut shorter with each item and the messages need all of
  // it.
  const std::string quoted = "fault \"" + std::string(spec) + "\": ";
  while (true) {
    const std::size_t comma = spec.find(',');
    // With no comma left, substr(0, npos) is the rest of the text. An empty item, as after the
    // trailing comma of "silent,", has no value and fails below.
    const std::string_view item = spec.substr(0, comma);
    const std::size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    // No "=" and an "=" with nothing behind it differ: "trailing" keeps the default text,
    // "trailing=" makes it empty.
    const std::optional<std::string_view> value =
        eq == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(item.substr(eq + 1));

    if (first) {
      const KindInfo* info = nullptr;
      for (const KindInfo& k : kKinds) {
        if (key == k.name) info = &k;
      }
      if (!info) {
        return Failure{quoted + "unknown kind \"" + std::string(key) + "\""};
      }
      fault.kind = info->kind;
      if (info->takesArgument && !value) {
        return Failure{quoted + "\"" + info->name + "\" needs a value, as in " + info->name + "=N"};
      }
      if (fault.kind == Kind::TrailingText) {
        if (value) fault.text = std::string(*value);
      } else if (fault.kind == Kind::Repeat && value && *value == "next") {
        fault.argument = kAtNextCommand;
      } else if (value) {
        const auto n = ReadNumber(*value);
        // A number is also refused when the kind takes none, so "silent=5" fails instead of losing
        // the 5.
        if (!n || !info->takesArgument) {
          return Failure{quoted + "bad value for \"" + info->name + "\""};
        }
        fault.argument = *n;
      }
      first = false;
    } else if (!value) {
      return Failure{quoted + "expected key=value, found \"" + std::string(item) + "\""};
    } else if (key == "on" || key == "after") {
      const auto cls = CommandClass::Parse(*value);
      if (!cls) {
        return Failure{quoted + "unknown command class \"" + std::string(*value) + "\""};
      }
      (key == "on" ? fault.on : fault.after.emplace()) = *cls;
    } else if (key == "nth" || key == "times") {
      // "all" is stored as 0, which Select reads as no upper limit. A key given twice keeps its
      // last value.
      const auto n = *value == "all" && key == "times" ? std::optional<long>(0) : ReadNumber(*value);
      // The limit of 1000000 lets both values fit an int, and their sum too, which Select
      // computes.
      if (!n || (key == "nth" && *n < 1) || *n > 1000000) {
        return Failure{quoted + "bad " + std::string(key) + " \"" + std::string(*value) + "\""};
      }
      (key == "nth" ? fault.nth : fault.times) = static_cast<int>(*n);
    } else {
      return Failure{quoted + "unknown key \"" + std::string(key) + "\""};
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return fault;
}

std::string Fault::Syntax() {
  return std::string(
             "KIND[=ARG][,on=CLASS][,nth=N][,times=N|all][,after=CLASS]\n"
             "  kinds: silent, garbage, badsum (wrong checksum or sum), lowercase (lower-case hex),\n"
             "         nolf (no line feed), trailing[=TEXT] (text after the CR), late=MS,\n"
             "         repeat=MS|next (sent again MS later, or ahead of the next reply),\n"
             "         previous (the reply to the command before),\n"
             "         drop=N (characters lost), hangup, errors=BITS (line-error bits, virtual line)\n"
             "  on: the commands aimed at (default any); nth: the first of them hit (default 1);\n"
             "  times: how many in a row (default 1, all: every one after); after: count only\n"
             "  after the first command of that class\n"
             "  classes: ") +
         CommandClass::Names() +
         "\n  e.g. silent,on=R,nth=3   late=500,on=block-read   garbage,on=any,after=map-read,times=all"
         "\n       repeat=2000,on=block-read   previous,on=block-read,nth=2";
}

}  // namespace sim
