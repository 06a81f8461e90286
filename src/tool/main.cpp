// sfx86: builds archives, attaches them to a stub, lists and tests them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/cli.h"

#ifndef SFX86_VERSION
#define SFX86_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  using namespace tool;
  if (argc < 2) {
    error("no command given");
    std::fputs("Try 'sfx86 --help' for more information.\n", stderr);
    return EXIT_USAGE;
  }
  const std::string name = argv[1];
  try {
    const std::vector<Command> commands = {create_command(),  wrap_command(),    list_command(),
                                           test_command(),    extract_command(), strip_command()};
    if (name == "--help" || name == "-h") {
      std::fputs(general_help(commands).c_str(), stdout);
      return 0;
    }
    if (name == "--version") {
      std::printf("sfx86 %s\n", SFX86_VERSION);
      return 0;
    }
    auto c = std::find_if(commands.begin(), commands.end(), [&](const Command& x) { return name == x.name; });
    if (c == commands.end()) throw UsageError("unknown command '" + name + "'", "");
    std::optional<Invocation> inv = parse_options(*c, argc - 1, argv + 1);
    if (!inv) {
      std::fputs(command_help(*c).c_str(), stdout);
      return 0;
    }
    return c->run(*inv);
  } catch (const UsageError& e) {
    error(e.what());
    std::fprintf(stderr, "Try 'sfx86%s%s --help' for more information.\n", e.command.empty() ? "" : " ",
                 e.command.c_str());
    return EXIT_USAGE;
  } catch (const std::exception& e) {
    error(e.what());
    return EXIT_FAILED;
  }
}
