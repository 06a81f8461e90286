// sfx86 list: the members as the stub finds them.
#include <cstdio>

#include "format/methods.h"
#include "tool/cli.h"
#include "tool/comments.h"
#include "tool/walked_file.h"

namespace tool {
namespace {

// The space saved, in whole percent of the expanded size, as gzip -l and
// unzip -v show it: negative for a member that grew.
std::string saved(uint64_t packed, uint64_t expanded) {
  // Nothing expanded means no ratio, and the division below would be by zero.
  if (expanded == 0) return "-";
  // Both sizes are widened before subtracting, since unsigned arithmetic would wrap for a member
  // that grew: 120 packed from 100 gives -20.
  const long double fraction = (static_cast<long double>(expanded) - static_cast<long double>(packed)) * 100 / expanded;
  // The cast cuts toward zero, so half is added away from zero first: 333 packed from 1000 is
  // 66.7, then 67.2, shown as 67.
  return std::to_string(static_cast<long long>(fraction < 0 ? fraction - 0.5L : fraction + 0.5L));
}

// The "-" of an empty member stays bare, without a percent sign.
std::string percent(uint64_t packed, uint64_t expanded) {
  std::string r = saved(packed, expanded);
  return r == "-" ? r : r + "%";
}

std::string method_shown(uint8_t method) {
  const char* name = method_name(method);
  return name ? name : "method " + std::to_string(method);
}

// first: no list printed yet, so no blank line before this one's heading.
int list_one(const std::string& path, bool tsv, bool several, bool& first) {
  const Walked w = walk_file(path);
  const std::string shown = input_shown(path);
  size_t next_note = 0;

  // With --tsv the heading, comments and total are all left out, so that standard output holds
  // nothing but member lines.
  if (!tsv) {
    if (several) std::printf("%s%s:\n", first ? "" : "\n", shown.c_str());
    first = false;
    // Entry 0 marks a comment that belongs to no single member; it goes above the table, the
    // others below it.
    for (const ShownComment& c : w.comments)
      if (c.entry == 0) std::printf("%s\n\n", cp437_to_terminal(c.text).c_str());
    std::printf("%-12s  %-12s  %10s  %10s  %5s  %-10s  %-8s  %s\n", "Name", "Method", "Packed", "Expanded",
                "Ratio", "Date", "Time", "CRC");
  }
  // With several files each line of --tsv starts with the file, as named.
  const std::string field = several ? path + "\t" : "";
  // Sums are kept in 64 bits, as the 32-bit sizes of several members can together pass 4 GB.
  // Members the stub refuses count too.
  uint64_t total_packed = 0, total_expanded = 0;
  for (size_t i = 0; i < w.members.size(); ++i) {
    // Called ahead of each row with that row's index, and once more after the loop with the member
    // count, so that notes behind the last member are not lost. next_note carries the position
    // from call to call.
    notes_up_to(w, path, i, next_note);
    const MemberHeader& h = w.members[i].header;
    const std::string name = shown_name(h.name), why = refusal(h);
    total_packed += h.compressed_size;
    total_expanded += h.expanded_size;
    if (tsv) {
      // The method stays a number and the ratio has no percent sign, for programs that read the
      // fields.
      std::printf("%s%s\t%u\t%u\t%u\t%s\t%s\t%s\t%04X\n", field.c_str(), name.c_str(), h.method, h.compressed_size,
                  h.expanded_size, saved(h.compressed_size, h.expanded_size).c_str(),
                  format_dos_date(h.date).c_str(), format_dos_time(h.time).c_str(), h.crc16);
      // The reason for a refusal goes out as a note, since an extra field would make the lines
      // differ in their number of columns.
      if (!why.empty()) note(shown + ": " + name + ": " + why);
    } else {
      std::printf("%-12s  %-12s  %10u  %10u  %5s  %s  %s  %04X%s\n", name.c_str(),
                  method_shown(h.method).c_str(), h.compressed_size, h.expanded_size,
                  percent(h.compressed_size, h.expanded_size).c_str(), format_dos_date(h.date).c_str(),
                  format_dos_time(h.time).c_str(), h.crc16, why.empty() ? "" : ("  " + why).c_str());
    }
  }
  notes_up_to(w, path, w.members.size(), next_note);
  if (!tsv) {
    const size_t n = w.members.size();
    // The ratio comes from the sums, not from averaging the rows: 100 to 50 and 900 to 90 give
    // 86%, not 70%.
    std::printf("%-12s  %-12s  %10llu  %10llu  %5s\n", (std::to_string(n) + (n == 1 ? " member" : " members")).c_str(),
                "", static_cast<unsigned long long>(total_packed), static_cast<unsigned long long>(total_expanded),
                percent(total_packed, total_expanded).c_str());
    for (const ShownComment& c : w.comments) {
      if (c.entry == 0) continue;
      // Entries count members from 1, hence the subtraction; entry 0 must have been skipped before
      // this.
      std::printf("\nComment for %s:\n%s\n", shown_name(w.members[c.entry - 1].header.name).c_str(),
                  cp437_to_terminal(c.text).c_str());
    }
  }
  // Brings this list out before the next file's messages reach standard error.
  std::fflush(stdout);
  // Only the notes from the walk make the status a failure; a refused member alone does not.
  return w.notes.empty() ? 0 : EXIT_FAILED;
}

// first lives here and is shared by reference across the files, so that a blank line separates
// each list from the one before.
int run_list(const Invocation& inv) {
  const bool tsv = inv.has("tsv");
  bool first = true;
  return for_each_file(inv, [&](const std::string& path, bool several) { return list_one(path, tsv, several, first); });
}

}  // namespace

Command list_command() {
  return {"list", "list the members of archives or self-extracting files",
          "Usage: sfx86 list [--tsv] FILE...\n"
          "List the members of each bare archive or self-extracting FILE ('-' for\n"
          "standard input) as the stub finds them, with those it will not write\n"
          "marked and why. Damage the stub meets (a bad header and the bytes skipped\n"
          "behind it, data cut short, no end marker) is reported on standard error,\n"
          "and the exit status is then 1. Ratio is the space saved, in percent of\n"
          "the expanded size. With several FILEs each one's list is headed by its\n"
          "name.\n",
          {{0, "tsv", nullptr,
            "tab-separated fields, one member a line, no header or total:\nname, method, packed size, expanded "
            "size, space saved\n(percent), date, time, CRC; with several FILEs the\nfile's name comes first"}},
          nullptr, run_list};
}

}  // namespace tool
