// Help for the control, its properties and its events, from the help file
// that lies beside the library: the library's own path with the extension
// ".HLP". The keys are the names exactly as the property and event records
// spell them.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

// The help file's path, built from the library's file name at the first
// call and kept for the life of the library.
const char* HelpFilePath();
// The path with its extension replaced by ".HLP" (drive, directory and file
// name kept; a name without extension gains one).
std::string HelpPathFor(const std::string& libraryPath);

// A VBM_HELP request: the low byte of wParam the kind (1 property, 2 event,
// 3 the control), the high byte the index. True when answered through the
// help engine; false leaves it to the host.
bool AnswerHelpRequest(HWND controlWindow, WPARAM request);
// The control window is going: its help is no longer needed.
void QuitHelp(HWND controlWindow);
