/*
 * Decides which faults hit a command and turns the reader's own reply into what goes on the line.
 * For each command, Select advances the counts and returns the hits, and Reply takes those hits,
 * picks the answer, has Shape apply them and adds a held copy in front. Reply also remembers the
 * own reply and any held copy for the command after, so it has to be called once for each command,
 * in order, even when there is no answer.
 */
#include "sim/FaultPlan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace sim {
namespace {

// No "T ", "*", "Q" or ":": no check can take it for an answer.
constexpr const char kGarbage[] = "?#!%&~=";

std::string HexByte(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

// The checksum of an R reply is its last 2 characters; the sum of a W
// reply is what follows its ":". Either is made one more than it was.
void SpoilChecksum(std::string& reply, CommandKind kind) {
  // npos means there is nothing to spoil, as for a write reply without two characters behind its
  // colon.
  std::size_t at = std::string::npos;
  if (IsReadKind(kind) && reply.size() >= 2) {
    at = reply.size() - 2;
  } else if (IsWriteKind(kind)) {
    const std::size_t colon = reply.find(':');
    if (colon != std::string::npos && colon + 3 <= reply.size()) at = colon + 1;
  }
  if (at == std::string::npos) return;
  unsigned v = 0;
  const char* first = reply.data() + at;
  const auto [end, ec] = std::from_chars(first, first + 2, v, 16);
  // Not two hex digits (an earlier fault made noise of it): left alone.
  if (ec != std::errc() || end != first + 2) return;
  // The mask in HexByte makes the sum wrap: "3A" becomes "3B" and "FF" becomes "00", so the length
  // stays the same.
  reply.replace(at, 2, HexByte(v + 1));
}

}  // namespace

void FaultPlan::Add(const Fault& fault) { faults_.push_back({fault, !fault.after.has_value(), 0}); }

std::vector<Fault> FaultPlan::Select(CommandKind kind) {
  std::vector<Fault> hits;
  for (Entry& e : faults_) {
    if (!e.counting) {
      // The command that opens the count is not counted itself.
      if (e.fault.after->Matches(kind)) e.counting = true;
      continue;
    }
    if (!e.fault.on.Matches(kind)) continue;
    const int n = ++e.seen;
    // With nth=3 and times=2 the matching commands 3 and 4 are hit, as n must be below 5. The
    // count runs on after that, so the fault does not start over.
    if (n >= e.fault.nth && (e.fault.times == 0 || n < e.fault.nth + e.fault.times)) hits.push_back(e.fault);
  }
  return hits;
}

std::optional<Delivery> FaultPlan::Reply(const std::optional<std::string>& own, CommandKind kind,
                                         const std::vector<Fault>& faults) {
  std::optional<std::string> answer = own;
  for (const Fault& f : faults) {
    if (f.kind == Fault::Kind::Previous) answer = previousReply_;
  }
  // Stored only after the Previous fault has read the old value, and stored unshaped, so faults on
  // this reply do not show up in a later replay.
  previousReply_ = own;
  std::optional<Delivery> d = Shape(answer, kind, faults);
  // The old copy is taken out first, since this reply may put a new one in its place.
  std::string held = std::move(heldCopy_);
  heldCopy_.clear();
  // Shape has multiplied the marker by kMillisecond like any other argument, so the comparison
  // does the same. Setting it to 0 keeps the negative value from the sender.
  if (d && d->repeatAfter == Fault::kAtNextCommand * platform::kMillisecond) {
    d->repeatAfter = 0;
    // Copied before the held bytes go in front, so a copy is never copied again.
    heldCopy_ = d->bytes;
  }
  if (held.empty()) return d;
  // A command without an answer still releases the held copy, which then goes out alone.
  if (!d) d.emplace();
  d->bytes.insert(0, held);
  return d;
}

// Faults apply in the order given, so garbage after drop replaces the shortened text. Delays add
// up and error bits are combined, while the last ending and the last repeat win.
std::optional<Delivery> FaultPlan::Shape(const std::optional<std::string>& reply, CommandKind kind,
                                         const std::vector<Fault>& faults) {
  std::optional<std::string> text = reply;
  std::string ending = "\r\n";
  Delivery d;
  bool silent = false;
  for (const Fault& f : faults) {
    switch (f.kind) {
      case Fault::Kind::Silent: silent = true; break;
      case Fault::Kind::Garbage: text = kGarbage; break;
      case Fault::Kind::BadChecksum:
        if (text) SpoilChecksum(*text, kind);
        break;
      case Fault::Kind::LowerCase:
        // The first 10 characters are the echoed command and its colon, as in "R 0840.02:", and
        // keep their case.
        if (text && text->size() > 10) {
          std::transform(text->begin() + 10, text->end(), text->begin() + 10,
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        break;
      case Fault::Kind::NoLineFeed: ending = "\r"; break;
      case Fault::Kind::TrailingText: ending = "\r" + f.text + "\n"; break;
      case Fault::Kind::Late: d.delay += f.argument * platform::kMillisecond; break;
      case Fault::Kind::Repeat: d.repeatAfter = f.argument * platform::kMillisecond; break;
      case Fault::Kind::Previous:  // chosen by Reply, before the reply is shaped
        break;
      case Fault::Kind::Drop:
        if (text) {
          const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(f.argument), text->size());
          // An 18-character reply with drop=4 loses characters 7 to 10, counted from 0, and keeps
          // 7 on each side. A larger N than the length empties the text, but the line ending is
          // still sent.
          text->erase((text->size() - n) / 2, n);
        }
        break;
      case Fault::Kind::HangUp: d.hangUp = true; break;
      case Fault::Kind::LineErrors: d.errorBits = static_cast<UINT>(d.errorBits | f.argument); break;
    }
  }
  // Leaves before the text is copied in, so the line closes without this reply, though a delay
  // still counts.
  if (d.hangUp) return d;
  if (text && !silent) d.bytes = *text + ending;
  if (d.bytes.empty() && d.errorBits == 0) return std::nullopt;
  return d;
}

}  // namespace sim
