// One request as the web server hands it to its site: the method, the path
// (decoded, without the query) and the query's parameters.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace web {

struct HttpRequest {
  std::string method;  // GET or HEAD: the server refuses every other
  std::string path;
  std::map<std::string, std::string> query;
  bool session = false;  // it came in on a login's cookie: its pages offer to log out

  // The parameter, or nothing when it is absent or empty.
  std::optional<std::string> Parameter(const std::string& name) const {
    const auto it = query.find(name);
    if (it == query.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
};

}  // namespace web
