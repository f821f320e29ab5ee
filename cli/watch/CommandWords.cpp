/*
 * Splits a command line into words in one pass from left to right. Quoted and bare pieces are
 * appended to the same word until a blank outside quotes ends it, so a'b c'd is the single word
 * "ab cd". An unclosed quote, a lone final backslash or an unquoted shell character stops the pass
 * with a Failure, and no words are returned.
 */
#include "cli/watch/CommandWords.h"

namespace cli {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool ForAShell(char c) {
  switch (c) {
    case '$': case '`': case '|': case '&': case ';': case '<': case '>': case '(': case ')': return true;
    default: return false;
  }
}

}  // namespace

Result<std::vector<std::string>> CommandWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a word has begun, even an empty one ('')
  std::size_t i = 0;
  const std::size_t n = command.size();
  while (i < n) {
    const char c = command[i];
    if (Blank(c)) {
      if (inWord) words.push_back(std::move(word));
      // The move leaves the string in an unspecified state, so it is cleared before the next word.
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    // Set before the quotes are looked at, so that '' still yields an empty argument.
    inWord = true;
    if (c == '\'') {
      const std::size_t close = command.find('\'', i + 1);
      if (close == std::string_view::npos) return Failure{"a ' is not closed"};
      word.append(command.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      ++i;
      for (;;) {
        if (i >= n) return Failure{"a \" is not closed"};
        const char d = command[i];
        if (d == '"') break;
        // A backslash before any other character falls through and is kept: "\n" typed as two
        // characters stays two.
        if (d == '\\' && i + 1 < n) {
          const char e = command[i + 1];
          if (e == '"' || e == '\\' || e == '$' || e == '`') {
            word += e;
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        // Escaped ones were consumed above, so a $ or backquote that gets here is one a shell
        // would act on.
        if (d == '$' || d == '`')
          return Failure{std::string("a ") + d + " would be expanded by a shell; write \\" + d +
                         " for the character, or run the command with sh -c '...'"};
        word += d;
        ++i;
      }
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= n) return Failure{"the command ends in a lone \\"};
      // An escaped line end joins two lines and adds nothing to the word; any other character is
      // taken literally, even a blank or a quote.
      if (command[i + 1] != '\n') word += command[i + 1];
      i += 2;
    } else if (ForAShell(c)) {
      return Failure{std::string("a ") + c +
                     " means something only to a shell, and the command runs without one; quote it for the "
                     "character, or run the command with sh -c '...'"};
    } else {
      word += c;
      ++i;
    }
  }
  // The last word has no blank after it to end it.
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) return Failure{"the command is empty"};
  // Empty arguments are allowed, but the first word is the program to run.
  if (words.front().empty()) return Failure{"the command names no program"};
  return words;
}

}  // namespace cli
