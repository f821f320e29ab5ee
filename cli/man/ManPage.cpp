// Writes the orvik(1) manual page: the hand-written sections of the template,
// with @COMMANDS@ replaced by every subcommand and its options exactly as the
// program's --help describes them (the same CLI11 definitions), so the page
// cannot drift from the program, and @PREFIX@ by the prefix the page is
// installed under (the build writes it for the configured prefix, and
// `cmake --install` again for the prefix it installs to).
//
//   orvik-manpage TEMPLATE OUTPUT VERSION PREFIX
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/Subcommand.h"

namespace {

// Text for troff: backslashes and hyphens escaped, and a line that would
// begin with a control character made literal.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string Commands() {
  std::ostringstream out;
  for (const cli::Subcommand& command : cli::Subcommands()) {
    CLI::App app{command.description, command.name};
    command.setup(app);
    out << ".SS \"orvik " << command.name << "\"\n" << Roff(command.description) << ".\n";
    std::string group;
    for (const CLI::Option* option : app.get_options()) {
      if (option->get_group().empty()) continue;  // hidden
      if (option->get_group() != group && option->get_group() != "Options") {
        group = option->get_group();
        out << ".PP\n" << Roff(group) << ":\n";
      }
      std::string names;
      for (const std::string& name : option->get_lnames()) names += (names.empty() ? "--" : ", --") + name;
      for (const std::string& name : option->get_snames()) names = "-" + name + ", " + names;
      out << ".TP\n.B " << Roff(names);
      if (option->get_type_size() != 0 && !option->get_type_name().empty()) out << " " << Roff(option->get_type_name());
      out << "\n" << Roff(option->get_description()) << "\n";
    }
    if (!app.get_footer().empty()) out << ".PP\n" << Roff(app.get_footer()) << "\n";
    for (const CLI::App* sub : app.get_subcommands({})) {
      out << ".TP\n.B " << Roff("orvik " + command.name + " " + sub->get_name());
      for (const CLI::Option* positional : sub->get_options())
        if (positional->get_lnames().empty() && positional->get_snames().empty() && positional->get_group() != "")
          out << " " << Roff(positional->get_name());
      out << "\n" << Roff(sub->get_description()) << ".\n";
    }
  }
  return out.str();
}

// A path as roff text: a backslash is \e, a hyphen \-.
std::string RoffPath(const std::string& path) {
  std::string text;
  for (const char c : path) {
    if (c == '\\')
      text += "\\e";
    else if (c == '-')
      text += "\\-";
    else
      text += c;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: orvik-manpage TEMPLATE OUTPUT VERSION PREFIX\n";
    return 2;
  }
  std::string prefix = argv[4];
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix == "/") prefix.clear();
  std::ifstream in(argv[1]);
  std::stringstream page;
  page << in.rdbuf();
  if (!in) {
    std::cerr << "orvik-manpage: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string text = page.str();
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"@COMMANDS@\n", Commands()},
                                   std::pair<std::string, std::string>{"@VERSION@", argv[3]},
                                   std::pair<std::string, std::string>{"@PREFIX@", RoffPath(prefix)}}) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  std::ofstream out(argv[2]);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "orvik-manpage: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
