// sfx86 test: every member expanded in memory and checked.
#include <cstdio>

#include "tool/cli.h"
#include "tool/walked_file.h"

namespace tool {
namespace {

// first: nothing printed yet, so no blank line before this file's heading.
int test_one(const std::string& path, bool quiet, bool several, bool& first) {
  // A ToolError from here leaves test_one and is turned into a note and a failed status by
  // for_each_file.
  const Walked w = walk_file(path);
  // The heading goes before the first line printed for the file, if any.
  bool headed = !several;
  // All standard output for the file goes through this, so the heading appears once at most and a
  // file with nothing to print gets none. first is shared by all files of the run.
  auto line = [&](const std::string& text) {
    if (!headed) {
      std::printf("%s%s:\n", first ? "" : "\n", input_shown(path).c_str());
      headed = true;
    }
    first = false;
    std::printf("%s\n", text.c_str());
  };
  size_t next_note = 0, good = 0;
  for (size_t i = 0; i < w.members.size(); ++i) {
    // Prints the notes due ahead of member i; the call behind the loop prints the rest, such as a
    // missing end marker.
    notes_up_to(w, path, i, next_note);
    const WalkedMember& m = w.members[i];
    const std::string v = outcome(w.file, m);
    if (v == "OK") ++good;
    if (!quiet || v != "OK") {
      char row[64];
      // Pads the name to 12 columns plus two spaces; a name too long for row is cut by snprintf.
      std::snprintf(row, sizeof row, "%-12s  ", shown_name(m.header.name).c_str());
      line(row + v);
    }
  }
  notes_up_to(w, path, w.members.size(), next_note);
  const size_t n = w.members.size();
  // Notes count as failure even if every member is OK. An archive with no members and no notes
  // passes as "0 members, all OK".
  if (good == n && w.notes.empty()) {
    if (!quiet) line(std::to_string(n) + (n == 1 ? " member" : " members") + ", all OK");
    return 0;
  }
  return EXIT_FAILED;
}

int run_test(const Invocation& inv) {
  const bool quiet = inv.has("quiet");
  bool first = true;
  return for_each_file(inv, [&](const std::string& path, bool several) { return test_one(path, quiet, several, first); });
}

}  // namespace

Command test_command() {
  return {"test", "expand every member in memory and check its CRC",
          "Usage: sfx86 test [-q] FILE...\n"
          "Expand every member of each bare archive or self-extracting FILE ('-' for\n"
          "standard input) in memory, without writing anything, as the stub would,\n"
          "and check its CRC. One line per member; damage is reported on standard\n"
          "error. With several FILEs each one's lines are headed by its name. Exit\n"
          "status 0 only when the stub will expand every member of every FILE whole\n"
          "and meets no damage, 1 otherwise.\n",
          {{'q', "quiet", nullptr, "print only the members that are not OK; nothing when\nall are"}},
          nullptr, run_test};
}

}  // namespace tool
