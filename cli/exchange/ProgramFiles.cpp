/*
 * Works out paths from the running executable: the directory comes from /proc/self/exe, the
 * library is tried at two places relative to it, and the help file's name is derived from whatever
 * library path is passed in.
 */
#include "cli/exchange/ProgramFiles.h"

#include <unistd.h>

#include <climits>

namespace cli {

std::string ProgramDirectory() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  const std::string path(buf, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string DefaultControlLibrary() {
  // Beside the program in the build tree; installed, in lib/orvik/ beside bin/.
  const std::string dir = ProgramDirectory();
  const std::string beside = dir + "/liborvik.so";
  if (access(beside.c_str(), F_OK) == 0) return beside;
  const auto slash = dir.rfind('/');
  const std::string installed = (slash == std::string::npos ? "." : dir.substr(0, slash)) + "/lib/orvik/liborvik.so";
  // With neither file there, the path beside the program is returned, so the result may name a
  // file that does not exist.
  return access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

std::string HelpFileOf(const std::string& libraryPath) {
  const auto slash = libraryPath.rfind('/');
  const auto dot = libraryPath.rfind('.');
  // A dot counts only after the last slash: /opt/v1.2/lib becomes /opt/v1.2/lib.HLP, not
  // /opt/v1.HLP.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? libraryPath.substr(0, dot) : libraryPath) + ".HLP";
}

}  // namespace cli
