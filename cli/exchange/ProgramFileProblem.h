// Which of the reasons the control refuses a reader program file for
// (ComError 248) holds for a file: the control says only "not found or
// invalid", the program says which, and where in the file.
#pragma once

#include <optional>
#include <string>

namespace cli {

// The reason in words, naming the file, for a file the control refuses;
// nothing when none of them can be seen from here.
std::optional<std::string> ProgramFileProblem(const std::string& path);

}  // namespace cli
