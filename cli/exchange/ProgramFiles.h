// Files that lie beside the orvik program: the control library it loads
// and, beside the library, the library's help file.
#pragma once

#include <string>

namespace cli {

// The directory of the running program ("." when it cannot be found).
std::string ProgramDirectory();
// liborvik.so beside the program.
std::string DefaultControlLibrary();
// The help file of a library: its path with the extension replaced by
// ".HLP" (a name without an extension gains one).
std::string HelpFileOf(const std::string& libraryPath);

}  // namespace cli
