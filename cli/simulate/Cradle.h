// A named cradle for `orvik simulate --cradle NAME`: a link NAME to the
// simulated reader's terminal, which a program opens as its serial device,
// and beside it NAME.control, a local socket through which
// `orvik simulate dock NAME` and `undock NAME` put the reader into its
// cradle and take it out, as a person would.
//
// The folder is --cradle-dir when given, else $XDG_RUNTIME_DIR/orvik-cradles,
// else /tmp/orvik-cradles-UID; a folder the program makes is its user's
// only (mode 0700), and one it did not make must be a directory of this
// user that no one else may write. Only a peer of the same user (or root)
// is obeyed on the socket.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Result.h"

namespace cli {

class Cradle {
 public:
  // Whether a name is a cradle's: 1-64 letters, digits, '-', '_' or '.',
  // not beginning with '.'. Never a path.
  static bool IsName(const std::string& name);
  // The folder of the cradles: `given`, or the default above (made when
  // missing).
  static Result<std::string> Folder(const std::string& given);

  // Links `name` in `folder` to `device` and listens on its socket. A cradle
  // of that name that another simulator still serves is refused; one left
  // behind by a simulator that is gone is replaced.
  static Result<std::unique_ptr<Cradle>> Open(const std::string& folder, const std::string& name,
                                              const std::string& device);
  // Removes the link and the socket.
  ~Cradle();
  Cradle(const Cradle&) = delete;
  Cradle& operator=(const Cradle&) = delete;

  const std::string& LinkPath() const { return link_; }
  // The listening socket, to watch for POLLIN.
  int ListenFd() const { return listen_; }
  // Takes one request when the socket is readable: 1 dock, 0 undock, -1 no
  // (valid) request. `answer` is called with the reader's state after the
  // request and its text is sent back.
  int Accept(const std::function<std::string(int request)>& answer) const;

  // The client side: asks the simulator serving cradle `name` to dock
  // (true) or undock (false) its reader; the simulator's answer, or why
  // it could not be asked.
  static Result<std::string> Ask(const std::string& folder, const std::string& name, bool dock);

 private:
  Cradle(std::string link, std::string socket, int listen);
  std::string link_;
  std::string socket_;
  int listen_ = -1;
};

}  // namespace cli
