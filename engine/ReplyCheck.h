// Whether a reply line from the reader answers the command that was sent.
// The command is the text as it went out (CR LF included); the reply is the
// line as it arrived, cut before its first CR. An invalid reply is not an
// error: the sender repeats the command.
#pragma once

#include "text/DynString.h"

// "W " commands are checked by WriteReplyIsValid, "R " commands by
// ReadReplyIsValid, and neither is answered by a reply that echoes another
// command (ReplyEchoesAnotherCommand); any other command ("I ", "Z", "G") is
// answered by a reply containing "T ", "*" or "Q".
bool ReplyIsValid(const DynString& command, const DynString& reply);
// The reply, from its 11th character on read as hex, equals the sum of the
// command's data bytes (from its 11th character, in hex pairs) modulo 256.
bool WriteReplyIsValid(const DynString& command, const DynString& reply);
// The reply is longer than 13 characters, its first ":" is its 10th
// character, and its last two characters are the upper-case hex sum modulo
// 256 of the data bytes from character 11 to the fourth from the end. The
// command is not examined.
bool ReadReplyIsValid(const DynString& command, const DynString& reply);
// The reply's first 9 characters have the form of a read or write command
// ("R " or "W ", four hex digits, ".", two hex digits) and name another
// address or byte count than the command's, or the command has no such form
// at all. Such a reply answers an earlier command (the line delivered it late
// or twice); a reply that does not begin in that form echoes nothing and is
// judged by the other checks alone.
bool ReplyEchoesAnotherCommand(const DynString& command, const DynString& reply);
