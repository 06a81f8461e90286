/*
 * Builds the help texts and parses a command's arguments from the same table entry. Both work on a
 * copy of its options with HELP_OPTION added, so an entry need not list it. The parser runs on
 * getopt_long's global state, so two parses must not overlap. Bad input ends in a UsageError with
 * the command's name, a call for help in nullopt.
 */
#include "tool/cli.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tool {

void error(const std::string& message) { std::fprintf(stderr, "sfx86: %s\n", message.c_str()); }

// Buffered lines of stdout go out first, or the note could overtake them.
void note(const std::string& message) {
  std::fflush(stdout);
  error(message);
}

namespace {

const Option HELP_OPTION = {'h', "help", nullptr, "show this help and exit"};
constexpr size_t HELP_COLUMN = 23;

std::string option_help(const std::vector<Option>& options) {
  std::string out;
  std::vector<Option> all = options;
  all.push_back(HELP_OPTION);
  for (const Option& o : all) {
    std::string left = o.short_name ? std::string("  -") + o.short_name + ", " : std::string("      ");
    left += std::string("--") + o.long_name;
    if (o.argument) left += std::string("=") + o.argument;
    out += left;
    // Two blanks at least must follow the option, which also keeps the subtraction below from
    // wrapping. "  -o, --output=OUT" has 18 characters and gets 5 blanks; "  -c,
    // --archive-comment=FILE" has 28, so its text starts a new line.
    if (left.size() + 2 > HELP_COLUMN) out += "\n" + std::string(HELP_COLUMN, ' ');
    else out += std::string(HELP_COLUMN - left.size(), ' ');
    for (char c : o.description) {
      out += c;
      if (c == '\n') out += std::string(HELP_COLUMN, ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::string command_help(const Command& c) {
  std::string help = std::string(c.usage) + "\n" + option_help(c.options);
  if (c.epilogue) help += std::string("\n") + c.epilogue;
  return help;
}

std::string general_help(const std::vector<Command>& commands) {
  std::string help =
      "Usage: sfx86 COMMAND [OPTION]... [ARGUMENT]...\n"
      "Build self-extracting archives for DOS, list and test them.\n"
      "\n"
      "Commands:\n";
  for (const Command& c : commands) {
    std::string name = c.name;
    // A name may have 9 characters at most, as the count is unsigned; "create" gets 3 blanks.
    help += "  " + name + std::string(9 - name.size(), ' ') + c.summary + "\n";
  }
  help +=
      "\n"
      "Run 'sfx86 COMMAND --help' for the options of a command.\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n";
  return help;
}

std::optional<Invocation> parse_options(const Command& c, int argc, char** argv) {
  std::vector<Option> all = c.options;
  all.push_back(HELP_OPTION);
  std::string short_opts = ":";
  std::vector<option> longs;
  // Options without a short name return 1000 plus their index in all, which no character reaches:
  // create's --stub, at index 1, returns 1001.
  constexpr int LONG_ONLY = 1000;
  for (size_t i = 0; i < all.size(); ++i) {
    const Option& o = all[i];
    if (o.short_name) short_opts += std::string(1, o.short_name) + (o.argument ? ":" : "");
    longs.push_back({o.long_name, o.argument ? required_argument : no_argument, nullptr,
                     o.short_name ? o.short_name : LONG_ONLY + static_cast<int>(i)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  Invocation inv;
  inv.command = c.name;
  opterr = 0;
  optind = 1;
  for (;;) {
    int prev = optind;
    int got = getopt_long(argc, argv, short_opts.c_str(), longs.data(), nullptr);
    if (got == -1) break;
    if (got == '?' || got == ':') {
      std::string arg = prev < argc ? argv[prev] : "";
      // A short option may sit in a cluster: for -qx with an unknown x, the message names -x.
      if (optopt != 0 && arg.rfind("--", 0) != 0) arg = std::string("-") + static_cast<char>(optopt);
      const bool needs_argument =
          got == ':' || (optopt != 0 && optopt < LONG_ONLY && std::strchr(short_opts.c_str() + 1, optopt));
      throw UsageError(needs_argument ? "option '" + arg + "' needs an argument"
                                      : "unknown option '" + arg + "'",
                       c.name);
    }
    // The search always finds an entry, since short_opts was built from the same list.
    const Option& o = got >= LONG_ONLY ? all[static_cast<size_t>(got - LONG_ONLY)]
                                       : *std::find_if(all.begin(), all.end(),
                                                       [&](const Option& x) { return x.short_name == got; });
    // Repeated options add up in order; a switch stores an empty string so that has() sees it.
    inv.given[o.long_name].push_back(optarg ? std::string(optarg) : std::string());
  }
  // Checked after the whole line is parsed, so a bad option beside --help is still an error.
  if (inv.has("help")) return std::nullopt;
  inv.operands.assign(argv + optind, argv + argc);
  return inv;
}

std::string one_operand(const Invocation& inv, const char* what) {
  if (inv.operands.size() != 1) throw UsageError(std::string("give exactly one ") + what, inv.command);
  return inv.operands[0];
}

}  // namespace tool
