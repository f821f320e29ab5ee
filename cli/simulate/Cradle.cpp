/*
 * Lets one process dock and undock a simulated reader that runs in another, over a local stream
 * socket that carries one line each way. The serving side calls Open, watches the listening socket
 * and calls Accept when it is readable; the other side calls Ask, which connects, sends its word
 * and waits for the answer. Both build the socket path from folder and name, so both check the
 * name first. A Cradle owns the socket and both file names, and is made only once all are in
 * place.
 */
#include "cli/simulate/Cradle.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cli {
namespace {

constexpr int kAnswerWaitMs = 3000;  // a client waits this long for the simulator's answer
constexpr int kRequestWaitMs = 200;  // the simulator waits this long for a client's request

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// A socket address for `path`, or false when the path is too long for one.
bool AddressOf(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // A path that would fill sun_path is refused too, so that a zero byte from the memset ends it:
  // with Linux's 108 bytes the longest path is 107.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

// A connected socket to `path`, or -1 (errno says why).
int Connect(const std::string& path) {
  sockaddr_un address;
  if (!AddressOf(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close may overwrite errno, and callers build their message from it, so connect's error is
    // put back.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Reads a line of at most 63 bytes within the time; "" when none came.
std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  char buf[64];
  // Each read asks only for the room left, so the line never passes 64 bytes: after "do" at most
  // 62 more are read. A timeout, a closed peer or 64 bytes without a newline gives "", even when
  // part of a line came.
  while (line.find('\n') == std::string::npos && line.size() < sizeof buf) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf - line.size());
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t end = line.find('\n');
  return end == std::string::npos ? std::string() : line.substr(0, end);
}

bool WriteAll(int fd, const std::string& text) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE would by
  // default end the process.
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// A folder this user alone may change.
Result<void> CheckFolder(const std::string& folder) {
  struct stat st {};
  // lstat looks at the name itself, so a link standing in for the folder is refused as not a
  // directory.
  if (::lstat(folder.c_str(), &st) != 0) return Failure{Why("cannot use the cradle folder " + folder)};
  if (!S_ISDIR(st.st_mode)) return Failure{"the cradle folder " + folder + " is not a directory"};
  if (st.st_uid != ::geteuid()) return Failure{"the cradle folder " + folder + " belongs to another user"};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Failure{"the cradle folder " + folder + " may be written by other users"};
  return {};
}

}  // namespace

// Names are joined into paths as they are, so '/' must stay out, and the rule on the first
// character keeps out "." and "..".
bool Cradle::IsName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

Result<std::string> Cradle::Folder(const std::string& given) {
  if (!given.empty()) {
    struct stat st {};
    if (::stat(given.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Failure{"the cradle folder " + given + " is not a directory"};
    return given;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime != nullptr && runtime[0] == '/'
                                 ? std::string(runtime) + "/orvik-cradles"
                                 : "/tmp/orvik-cradles-" + std::to_string(::geteuid());
  // A folder that exists already is accepted here and then checked, because the mode given to
  // mkdir says nothing about a folder made earlier.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Failure{Why("cannot make " + folder)};
  if (Result<void> mine = CheckFolder(folder); !mine) return Failure{mine.Error()};
  return folder;
}

Cradle::Cradle(std::string link, std::string socket, int listen)
    : link_(std::move(link)), socket_(std::move(socket)), listen_(listen) {}

Cradle::~Cradle() {
  ::close(listen_);
  ::unlink(socket_.c_str());
  ::unlink(link_.c_str());
}

Result<std::unique_ptr<Cradle>> Cradle::Open(const std::string& folder, const std::string& name,
                                             const std::string& device) {
  if (!IsName(name)) return Failure{"'" + name + "' is not a cradle name (letters, digits, - _ .)"};
  const std::string link = folder + "/" + name;
  const std::string socketPath = link + ".control";
  sockaddr_un address;
  if (!AddressOf(socketPath, &address)) return Failure{"the cradle's socket path is too long: " + socketPath};

  // A connection succeeds only while a process listens, which tells a live cradle from a leftover
  // socket file. This must come before the unlinks below, which would otherwise cut off a running
  // simulator.
  if (const int other = Connect(socketPath); other >= 0) {
    ::close(other);
    return Failure{"cradle " + name + " is served by another orvik simulate (" + socketPath + ")"};
  }
  // Left behind by a simulator that is gone: only a link and a socket are
  // replaced, never a file of another kind.
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return Failure{link + " exists and is not a cradle's link"};
    ::unlink(link.c_str());
  }
  if (::lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Failure{socketPath + " exists and is not a cradle's socket"};
    ::unlink(socketPath.c_str());
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Failure{Why("cannot make the cradle's socket")};
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    const std::string why = Why("cannot listen on " + socketPath);
    ::close(fd);
    return Failure{why};
  }
  // The link comes last, so once it appears the socket is already listening. If it fails, the
  // socket file that bind made is removed here, as no Cradle exists yet to do so.
  if (::symlink(device.c_str(), link.c_str()) != 0) {
    const std::string why = Why("cannot link " + link);
    ::close(fd);
    ::unlink(socketPath.c_str());
    return Failure{why};
  }
  return std::unique_ptr<Cradle>(new Cradle(link, socketPath, fd));
}

int Cradle::Accept(const std::function<std::string(int request)>& answer) const {
  const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  ucred peer{};
  socklen_t size = sizeof peer;
  int request = -1;
  // The kernel supplies the peer's user ID. Another user's connection is closed without an answer,
  // and the callback does not run.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && (peer.uid == ::geteuid() || peer.uid == 0)) {
    const std::string line = ReadLine(fd, kRequestWaitMs);
    // An unknown or missing word still reaches the callback as -1, so the client is sent a reply
    // all the same.
    request = line == "dock" ? 1 : line == "undock" ? 0 : -1;
    WriteAll(fd, answer(request) + "\n");
  }
  ::close(fd);
  return request;
}

Result<std::string> Cradle::Ask(const std::string& folder, const std::string& name, bool dock) {
  if (!IsName(name)) return Failure{"'" + name + "' is not a cradle name (letters, digits, - _ .)"};
  const std::string socketPath = folder + "/" + name + ".control";
  const int fd = Connect(socketPath);
  if (fd < 0) return Failure{Why("no orvik simulate serves cradle " + name + " (" + socketPath + ")")};
  std::string answer;
  // A failed send, a timeout and a blank answer all leave the string empty and are told as one
  // failure.
  if (WriteAll(fd, dock ? "dock\n" : "undock\n")) answer = ReadLine(fd, kAnswerWaitMs);
  ::close(fd);
  if (answer.empty()) return Failure{"the simulator of cradle " + name + " did not answer"};
  return answer;
}

}  // namespace cli
