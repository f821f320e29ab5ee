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
//   repeat=MS       the reply leaves again MS milliseconds after it first
//                   left (a line that delivers a line twice); repeat=next:
//                   again when the next command has arrived, ahead of that
//                   command's own reply
//   previous        the reply the reader gave to the command before this
//                   one, instead of this command's own (none: no reply); the
//                   command itself is carried out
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

#include "platform/base/Result.h"
#include "sim/CommandClass.h"

namespace sim {

struct Fault {
  enum class Kind {
    Silent,
    Garbage,
    BadChecksum,
    LowerCase,
    NoLineFeed,
    TrailingText,
    Late,
    Repeat,
    Previous,
    Drop,
    HangUp,
    LineErrors
  };

  Kind kind = Kind::Silent;
  // Repeat's argument for "next": the copy goes ahead of the next reply.
  static constexpr long kAtNextCommand = -1;

  long argument = 0;         // Late, Repeat: milliseconds; Drop: characters; LineErrors: CE_ bits
  std::string text = "XYZ";  // TrailingText
  CommandClass on = CommandClass::Any();
  int nth = 1;
  int times = 1;  // 0: every matching command from the nth on
  std::optional<CommandClass> after;

  static Result<Fault> Parse(std::string_view spec);
  // The help text: syntax, kinds and classes.
  static std::string Syntax();
  static const char* KindName(Kind kind);
};

}  // namespace sim
