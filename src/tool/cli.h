// The command line of sfx86: each command's table entry (options, help and
// the function that runs it), the parser, the help texts and the messages.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// A command line the command cannot make sense of: exit status 2.
struct UsageError : std::runtime_error {
  UsageError(const std::string& message, const std::string& cmd)
      : std::runtime_error(message), command(cmd) {}
  std::string command;
};

// "sfx86: MESSAGE" on stderr.
void error(const std::string& message);

// A note on stderr that belongs between lines of stdout.
void note(const std::string& message);

struct Option {
  char short_name;          // 0: long form only
  const char* long_name;
  const char* argument;     // nullptr for a switch
  std::string description;  // '\n' starts a line of its own in the help
};

// The options given, by long name, and the operands.
struct Invocation {
  std::string command;
  std::map<std::string, std::vector<std::string>> given;
  std::vector<std::string> operands;

  bool has(const std::string& name) const { return given.count(name) != 0; }
  // The last value given, or fallback.
  std::string value(const std::string& name, const std::string& fallback = "") const {
    auto it = given.find(name);
    return it == given.end() ? fallback : it->second.back();
  }
  std::vector<std::string> values(const std::string& name) const {
    auto it = given.find(name);
    return it == given.end() ? std::vector<std::string>() : it->second;
  }
};

struct Command {
  const char* name;
  const char* summary;  // one line in the general help
  const char* usage;    // the usage lines and what the command does
  std::vector<Option> options;
  const char* epilogue;  // after the options, or nullptr
  int (*run)(const Invocation&);
};

// The table entries of the commands, each in the file of its command.
Command create_command();
Command wrap_command();
Command list_command();
Command test_command();
Command extract_command();
Command strip_command();

std::string command_help(const Command& c);

// The help of sfx86 itself: the commands and their summaries.
std::string general_help(const std::vector<Command>& commands);

// Parses a command's arguments (argv[0] is the command) by its table entry.
// Returns nullopt when --help was given.
std::optional<Invocation> parse_options(const Command& c, int argc, char** argv);

// The one operand of a command that takes one; a usage error otherwise.
std::string one_operand(const Invocation& inv, const char* what);

}  // namespace tool
