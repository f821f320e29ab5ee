/*
 * Probes a device path in stages: stat for existence, the mode for the kind of file, then a real
 * open, and isatty on the descriptor. The first stage that finds something supplies the sentence,
 * and a path that passes them all gives nullopt. A refused open goes to PermissionReason, which
 * compares the file's group with those of this process to choose between advice and the bare mode
 * and group.
 */
#include "cli/ports/DeviceDiagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cli {
namespace {

std::string GroupName(gid_t gid) {
  // A group with no entry in the group database is shown by its number.
  if (const group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

bool InGroup(gid_t gid) {
  // Tested on its own, since getgroups need not include the effective group in its list.
  if (getegid() == gid) return true;
  // A size of 0 only asks how many groups there are; the second call fetches them.
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = getgroups(n, groups.data());
  // If the second call fails, got is -1, the loop does not run and the answer is no.
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

std::string PermissionReason(const std::string& path, const struct stat& st) {
  std::string reason = "permission denied: " + path;
  const uid_t me = geteuid();
  // Read and write for the group, none for others, and this user neither
  // the owner nor in the group: joining the group is what is missing.
  const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (groupMayUse && st.st_uid != me && !InGroup(st.st_gid)) {
    const std::string group = GroupName(st.st_gid);
    return reason + " belongs to the group " + group + ", which this user is not in; add yourself with `sudo usermod -aG " +
           group + " $USER` and log in again";
  }
  char mode[8];
  // The mask keeps the permission bits and drops the file type: a character device with st_mode
  // 020660 prints as 0660.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return reason + " (mode " + mode + ", group " + GroupName(st.st_gid) + ")";
}

}  // namespace

std::optional<std::string> DeviceUnavailableReason(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // Kept because the lstat below may overwrite errno.
    const int error = errno;
    struct stat link {};
    // stat follows the link and lstat does not, so ENOENT from the first and success from the
    // second mean a link with a missing target.
    if (error == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return "no such device: " + path + " is a link to a device that is not there (unplugged?)";
    }
    if (error == ENOENT || error == ENOTDIR) {
      return "no such file: " + path + " does not exist (is the adapter plugged in? `orvik ports` lists the serial "
             "devices present)";
    }
    return path + ": " + std::strerror(error);
  }
  if (S_ISDIR(st.st_mode)) return "a directory: " + path + " is a directory, not a serial device";
  if (S_ISREG(st.st_mode)) return "not a terminal: " + path + " is a regular file, not a serial device";
  if (!S_ISCHR(st.st_mode)) return "not a terminal: " + path + " is not a character device";
  // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port from
  // becoming the controlling terminal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) return PermissionReason(path, st);
    if (error == ENXIO || error == ENODEV || error == EIO) {
      return "no such device: " + path + " has no hardware behind it (" + std::strerror(error) + ")";
    }
    return path + ": " + std::strerror(error);
  }
  const bool terminal = isatty(fd) != 0;
  close(fd);
  if (!terminal) return "not a terminal: " + path + " is a device but not a serial one";
  return std::nullopt;
}

}  // namespace cli
