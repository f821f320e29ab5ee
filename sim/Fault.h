// One injected fault: what goes wrong with a reply, and which commands'
// replies it hits.
//
// Written as KIND[=ARG][,on=CLASS][,nth=N][,times=N|all][,after=CLASS]:
//   silent          no reply at all
//   garbage         a line of noise instead of the reply
//   badsum          R: checksum off by one; W: sum off by one
//   lowercase       hex digits after the ":" in lower case
//   nolf            the reply ends with CR only
//   trailing[=TXT]  text after the CR, before the LF (default "XYZ")
//   late=MS         the reply leaves MS milliseconds later
//   drop=N          N characters from the middle of the reply are lost
//   hangup          the reader closes the line instead of answering
//   errors=BITS     line-error bits raised with the reply (virtual line only)
// on: the commands it aims at (default any); nth: the first of those it
// hits, counting from 1 (default 1); times: how many of them in a row
// (default 1, "all" for every one from then on); after: counting starts
// only after the first command of that class (e.g. after=map-read).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/CommandClass.h"

namespace sim {

struct Fault {
  enum class Kind { Silent, Garbage, BadChecksum, LowerCase, NoLineFeed, TrailingText, Late, Drop, HangUp, LineErrors };

  Kind kind = Kind::Silent;
  long argument = 0;  // Late: milliseconds; Drop: characters; LineErrors: CE_ bits
  std::string text = "XYZ";  // TrailingText
  CommandClass on = CommandClass::Any();
  int nth = 1;
  int times = 1;  // 0: every matching command from the nth on
  std::optional<CommandClass> after;

  static std::optional<Fault> Parse(std::string_view spec, std::string& error);
  // The help text: syntax, kinds and classes.
  static std::string Syntax();
  static const char* KindName(Kind kind);
};

}  // namespace sim
