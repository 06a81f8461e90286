// sfx86 test: every member expanded in memory and checked.
#include <cstdio>

#include "tool/cli.h"
#include "tool/walked_file.h"

namespace tool {
namespace {

int run_test(const Invocation& inv) {
  const std::string path = one_operand(inv, "FILE");
  const Walked w = walk_file(path);
  size_t next_note = 0, good = 0;
  for (size_t i = 0; i < w.walk.members.size(); ++i) {
    notes_up_to(w, path, i, next_note);
    const WalkedMember& m = w.walk.members[i];
    const std::string v = outcome(w.file, m);
    if (v == "OK") ++good;
    std::printf("%-12s  %s\n", shown_name(m.header.name).c_str(), v.c_str());
  }
  notes_up_to(w, path, w.walk.members.size(), next_note);
  const size_t n = w.walk.members.size();
  if (good == n && w.notes.empty()) {
    std::printf("%zu %s, all OK\n", n, n == 1 ? "member" : "members");
    return 0;
  }
  return EXIT_FAILED;
}

}  // namespace

Command test_command() {
  return {"test", "expand every member in memory and check its CRC",
          "Usage: sfx86 test FILE\n"
          "Expand every member of a bare archive or a self-extracting file in memory,\n"
          "without writing anything, as the stub would, and check its CRC. One line\n"
          "per member; damage is reported on standard error. Exit status 0 only when\n"
          "the stub will expand every member whole and meets no damage, 1 otherwise.\n",
          {}, nullptr, run_test};
}

}  // namespace tool
