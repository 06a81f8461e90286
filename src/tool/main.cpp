// sfx86: builds archives, attaches them to a stub, lists and tests them.
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "tool/cli.h"
#include "tool/file_io.h"

#ifndef SFX86_VERSION
#define SFX86_VERSION "unknown"
#endif

namespace {

using namespace tool;

int run(int argc, char** argv) {
  const std::vector<Command> commands = {create_command(),  wrap_command(),    list_command(),
                                         test_command(),    extract_command(), strip_command()};
  // As git does: the commands, for one who gave none.
  if (argc < 2) {
    std::fputs(general_help(commands).c_str(), stdout);
    return EXIT_USAGE;
  }
  const std::string name = argv[1];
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
}

}  // namespace

int main(int argc, char** argv) {
  // Members pass through buffers of megabytes, one set after another: kept
  // by the heap rather than mapped afresh for each, their pages fault in
  // once (on eight 1 MB members, half the faults and a third of the system
  // time).
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  int status;
  // Every failure ends here as one line in the tool's own words.
  try {
    status = run(argc, argv);
  } catch (const UsageError& e) {
    error(e.what());
    std::fprintf(stderr, "Try 'sfx86%s%s --help' for more information.\n", e.command.empty() ? "" : " ",
                 e.command.c_str());
    return EXIT_USAGE;
  } catch (const ToolError& e) {
    error(e.what());
    status = EXIT_FAILED;
  } catch (const std::bad_alloc&) {
    error("out of memory");
    status = EXIT_FAILED;
  } catch (const std::system_error& e) {
    error(e.code().message());
    status = EXIT_FAILED;
  } catch (...) {
    error("internal error");
    status = EXIT_FAILED;
  }
  // Output that never reached its file is a failure too (a full disk, a
  // closed pipe).
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error(std::string("standard output: write error: ") + std::strerror(errno));
    return EXIT_FAILED;
  }
  return status;
}
