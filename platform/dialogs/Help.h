// The help engine behind WinHelp, and what tests can see of it.
//
// A help file is a text file of our own format:
//
//   # a remark
//   @title Orvik Custom Control
//   @index
//   lines of the index (contents) page
//   @topic vStart
//   lines of the topic whose key is "vStart" (the rest of the @topic line,
//   exactly, with no surrounding blanks)
//
// HELP_KEY shows the topic of the key, HELP_INDEX the index page, HELP_QUIT
// closes the window's help. In Show mode (the default) the text shown goes
// to standard output; in Captured mode it is only recorded.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/WinTypes.h"

// ---- Help -----------------------------------------------------------------
constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_KEY = 0x0101;
// data: for HELP_KEY a far reference to the key text.
BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, DWORD data);

namespace platform {

enum class HelpMode { Show, Captured };
void SetHelpMode(HelpMode mode);

struct HelpCall {
  HWND hwnd = 0;
  std::string file;
  UINT command = 0;
  std::string key;    // HELP_KEY: the key text
  std::string shown;  // what the help window showed ("" for HELP_QUIT)
};

// Every WinHelp call in either mode, oldest first.
const std::vector<HelpCall>& HelpCalls();
void ClearHelpCalls();

struct HelpFile {
  std::string title;
  std::string index;
  std::map<std::string, std::string> topics;  // by key
};
// Reads a help file; fails when it cannot be opened or a line outside any
// section is not a remark.
Result<HelpFile> ReadHelpFile(const std::string& path);

}  // namespace platform
