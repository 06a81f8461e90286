// Damaged archives: what `sfx86 list` and `sfx86 test` report must be what
// the real stub does with the same self-extracting file: the same bad
// headers and bytes skipped, the same members taken in the same order with
// the same outcome, and a test that passes only where the stub writes every
// member whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "e2e_support.h"
#include "format/archive.h"

using namespace e2e;

namespace {

// A header and its data; sizes are the data's unless given.
std::string entry(const std::string& name, const std::string& data, uint8_t method = Stored,
                  std::optional<uint32_t> compressed_size = {}, std::optional<uint32_t> expanded_size = {},
                  bool bad_crc = false) {
  arc::Entry e = arc::make(name, data, method);
  e.compressed_size = compressed_size;
  e.expanded_size = expanded_size;
  // Flipping one bit makes sure the CRC differs from the right one, whatever the data.
  if (bad_crc) e.crc16 = static_cast<uint16_t>(arc::crc(data) ^ 1);
  return arc::entry(e);
}

std::string stored(const std::string& name, const std::string& data) { return entry(name, data); }

using arc::comment;
using arc::END;
using arc::filler;
using arc::LIST_END;

// The fields are damaged but the ten bytes behind them are filler without markers, so a scan runs
// through the whole member and stops at the next real header.
std::string bad_header(uint8_t method, uint32_t compressed, uint32_t expanded) {
  return entry("BAD.TXT", filler(10, 7), method, compressed, expanded);
}

// A takes 34 bytes, 29 of header and 5 of data, so damage put right behind it starts at offset 34,
// the number the messages further down expect.
const std::string A = stored("A.TXT", "alpha");
const std::string B = stored("B.TXT", "bravo");

struct Case {
  const char* what;
  std::string archive;
  int status;  // the stub's and `sfx86 test`'s alike
};

// Each archive mixes sound members with one kind of damage, mostly with B behind it to show that
// reading picks up again. Status 0 is expected only for the whole archive and for the one whose
// end marker comes before any damage: what stands behind that marker does not count.
std::vector<Case> cases() {
  std::string unsupported;
  // These methods make a member that is taken and reported as not supported, while methods 12 and
  // 255 below make the header itself bad, so that it is skipped byte by byte.
  for (uint8_t method : {1, 4, 5, 6, 7}) unsupported += entry("U.TXT", "xyz", method);
  // One byte short of a full header, so the archive ends before the header does.
  const std::string b_header = B.substr(0, ENTRY_HEADER_SIZE - 1);
  // Some strings are joined from parts because a hex escape takes in every hex digit that follows:
  // "\x0E" and "abc" in one literal would be a single escape. In the too-wide case that first
  // byte, 14, is the code width the stream announces.
  return {
      {"whole", A + B + stored("C.TXT", "") + END + LIST_END, 0},
      {"no marker", A + filler(50) + B + END, 1},
      {"method 12", A + bad_header(12, 10, 10) + B + END, 1},
      {"method 255", A + bad_header(255, 10, 10) + B + END, 1},
      {"compressed size 2^31", A + bad_header(2, 0x80000000u, 10) + B + END, 1},
      {"compressed size 2^32-1", A + bad_header(2, 0xFFFFFFFFu, 10) + B + END, 1},
      {"expanded size 30,081,024", A + bad_header(2, 10, 30081024) + B + END, 1},
      {"expanded size 2^32-1", A + bad_header(2, 10, 0xFFFFFFFFu) + B + END, 1},
      {"markers in the damage", A + "xx\x1A\x0Cyyyy\x1A\xFF" + filler(40) + "\x1A" + B + END, 1},
      {"header inside a candidate", A + std::string("\x1A\x0C", 2) + "abcde" + B + END, 1},
      {"one byte", A + "x" + B + END, 1},
      {"end marker met in the scan", A + filler(20) + END + LIST_END + B + END, 1},
      {"end marker, whatever follows", A + END + LIST_END + B, 0},
      {"no end marker", A + B, 1},
      {"cut inside a header", A + b_header, 1},
      {"no header behind the damage", A + "\x1A\x0D" + filler(100) + "\x1A\x03", 1},
      {"comments behind damage",
       A + filler(33) + B + END + comment(0, "archive") + comment(2, "for B") + LIST_END, 1},
      {"data past the end, CRC good", entry("A.TXT", "alpha", Stored, 0x7FFFFFFFu), 1},
      {"data past the end, CRC bad", entry("A.TXT", "alpha", Stored, 0x7FFFFFFFu) + END, 1},
      {"methods not supported", unsupported + B + END, 1},
      {"unsafe names",
       stored("..", "x") + stored("CON.TXT", "x") + stored("\x1b[2J", "x") + stored("OK.TXT", "ok") + END, 1},
      {"CRC mismatch", entry("BAD.TXT", "damaged", Stored, {}, {}, true) + stored("GOOD.TXT", "good") + END,
       1},
      {"method 8 too wide", entry("WIDE.TXT", std::string(1, '\x0E') + "abc", LzwRle) + B + END, 1},
      {"bad record", A + END + "junk and more" + LIST_END, 1},
      {"junk, then an unsupported member and comments",
       A + "junk\x1A\x33" + B + entry("OLD.ARC", "x", 5) + END + comment(0, "hi") + comment(2, "for B") +
           LIST_END,
       1},
  };
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The stub ends its lines with CR LF and the tool with LF; dropping the CR lets both be
    // compared as equal text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// An empty result means either that the prefix is missing or that nothing follows it; the callers
// take both as no match.
std::string after(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

// The stub's screen as a sequence of events: "warning", "skipped N", and
// per member taken "NAME outcome" ("?" for a name the stub does not show).
std::vector<std::string> stub_events(const std::string& screen_text) {
  std::vector<std::string> events;
  for (const std::string& line : lines(screen_text)) {
    if (line == "Warning!  Encountered bad archive header!") {
      events.push_back("warning");
    } else if (line.rfind("Skipped ", 0) == 0) {
      // The prefix is 8 characters long and the number runs to the next space, so "Skipped 50
      // bytes" becomes "skipped 50".
      events.push_back("skipped " + line.substr(8, line.find(' ', 8) - 8));
    } else if (line.rfind("compression type ", 0) == 0) {
      events.push_back("? " + line.substr(0, line.size() - 1));  // without the full stop
    } else if (std::string name = after(line, "Unsafe file name "); !name.empty()) {
      // Searching from the right finds the stub's own ending even if the member's name holds the
      // same words. What is left is put in the tool's wording, as in "CON unsafe file name".
      events.push_back(name.substr(0, name.rfind(", member skipped.")) + " unsafe file name");
    } else if (std::string rest = after(line, "Expanding "); !rest.empty()) {
      const std::string member = rest.substr(0, rest.find(' '));
      // The texts are brought to the wording of the tool's verdicts, down to the small p of
      // "packed". An outcome that fits none of them is kept whole behind a question mark, so it
      // shows up in the failure message.
      if (rest.find("Finished.") != std::string::npos)
        events.push_back(member + " OK");
      else if (rest.find("CRC mismatch, file damaged.") != std::string::npos)
        events.push_back(member + " CRC mismatch, file damaged");
      else if (size_t p = rest.find("Packed with too many bits"); p != std::string::npos)
        events.push_back(member + " packed" + rest.substr(p + 6));
      else
        events.push_back(member + " ?" + rest);
    }
  }
  return events;
}

// The same from `sfx86 test` with its notes merged in where they were written.
std::vector<std::string> tool_events(const std::string& merged, const std::string& path) {
  std::vector<std::string> events;
  for (const std::string& line : lines(merged)) {
    // Only notes about the archive itself become events here. One note can give two: "bad entry
    // header at offset 34; skipped 50 bytes" turns into "warning" and "skipped 50", matching the
    // stub's two lines. Notes with neither part, such as those naming a member, add nothing.
    if (std::string text = after(line, "sfx86: " + path + ": "); !text.empty()) {
      if (text.rfind("bad entry header", 0) == 0 || text.rfind("bad extended record", 0) == 0 ||
          text == "the archive ends without an end marker")
        events.push_back("warning");
      if (size_t p = text.find("; skipped "); p != std::string::npos)
        events.push_back("skipped " + text.substr(p + 10, text.find(' ', p + 10) - p - 10));
    } else if (line.find(", all OK") == std::string::npos && line.size() > 14) {
      // The name fills the first 12 columns and the verdict starts at column 14, which the length
      // check above makes sure exists. For a name of blanks only, find_last_not_of gives npos, and
      // npos + 1 is 0, so the whole name is erased.
      std::string name = line.substr(0, 12);
      name.erase(name.find_last_not_of(' ') + 1);
      const std::string verdict = line.substr(14);
      // The stub shows no name for an unsupported method, so the name is dropped here too and
      // replaced by the question mark.
      events.push_back(verdict.rfind("compression type", 0) == 0 ? "? " + verdict : name + " " + verdict);
    }
  }
  return events;
}

// The lines of the screen that are not events: the comments, in order.
std::vector<std::string> stub_comment_lines(const std::string& screen_text) {
  std::vector<std::string> out;
  for (const std::string& line : lines(screen_text)) {
    // These prefixes must be kept in step with stub_events: a stub message missing from this list
    // would count as a comment, and a comment starting with one of them would be lost.
    const bool event = line.rfind("Warning!", 0) == 0 || line.rfind("Skipped ", 0) == 0 ||
                       line.rfind("compression type ", 0) == 0 || line.rfind("Unsafe file name ", 0) == 0 ||
                       line.rfind("Expanding ", 0) == 0;
    if (!event && !line.empty()) out.push_back(line);
  }
  return out;
}

// The comments of a listing: above the table, and under "Comment for NAME:".
std::vector<std::string> listed_comment_lines(const std::string& listing) {
  std::vector<std::string> out;
  bool above = true, under = false;
  for (const std::string& line : lines(listing)) {
    if (line.rfind("Name ", 0) == 0) above = false;
    // Blank lines are passed over before under is touched, so one between the heading and its text
    // does no harm.
    if (line.empty()) continue;
    if (above || under) out.push_back(line);
    // Set after the line has been handled, so the heading itself is not collected but the line
    // behind it is. Only that one line is taken, so the comments in the cases have to be single
    // lines.
    under = line.rfind("Comment for ", 0) == 0;
  }
  return out;
}

std::vector<std::string> names_listed(const std::string& tsv) {
  std::vector<std::string> names;
  for (const std::string& line : lines(tsv)) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

TEST(DamagedArchives, ListAndTestAgreeWithTheStub) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.path + "/x.arc", text(c.archive));
    // The force option is needed because wrap turns damaged archives down, as the next test shows.
    RunResult wrapped = run({SFX86_TOOL, "wrap", "--force", "x.arc", "-o", "setup"}, dir.path);
    ASSERT_EQ(wrapped.status, 0) << wrapped.err;
    // The stub extracts into an empty directory of its own, so no file is there beforehand to make
    // it ask about overwriting.
    ASSERT_EQ(mkdir((dir.path + "/out").c_str(), 0755), 0);
    const RunResult stub = run({dir.path + "/setup"}, dir.path + "/out");
    EXPECT_EQ(stub.status, c.status) << stub.out;

    // The shell sends both streams into one, which keeps notes and verdicts in the order they were
    // written. The tool's path arrives as $0, and exec makes the tool's exit status the one
    // returned.
    const RunResult test = run({"/bin/sh", "-c", "exec \"$0\" test setup 2>&1", SFX86_TOOL}, dir.path);
    EXPECT_EQ(test.status, c.status) << test.out;
    EXPECT_EQ(tool_events(test.out, "setup"), stub_events(stub.out)) << test.out << "\n---\n" << stub.out;

    // list walks the same way: the same notes, the same members.
    const RunResult plain = run({SFX86_TOOL, "test", "setup"}, dir.path);
    const RunResult listed = run({SFX86_TOOL, "list", "setup"}, dir.path);
    const RunResult tsv = run({SFX86_TOOL, "list", "--tsv", "setup"}, dir.path);
    EXPECT_EQ(listed.err, plain.err);
    EXPECT_EQ(listed_comment_lines(listed.out), stub_comment_lines(stub.out)) << listed.out;
    // The status of list follows the notes alone: where test writes nothing to standard error,
    // list must end with 0 even if a member's data is bad.
    EXPECT_EQ(listed.status, plain.err.empty() ? 0 : 1);
    std::vector<std::string> tested;
    for (const std::string& line : lines(plain.out))
      if (line.find(", all OK") == std::string::npos) {
        std::string name = line.substr(0, 12);
        tested.push_back(name.erase(name.find_last_not_of(' ') + 1));
      }
    // Members that cannot be extracted are included on both sides, so a member that only one
    // command takes, or a different order, fails here.
    EXPECT_EQ(names_listed(tsv.out), tested);
  }
}

TEST(DamagedArchives, WrapRefusesDamageUnlessForced) {
  TempDir dir;
  write_file(dir.path + "/x.arc", text(A + filler(50) + B + END));
  RunResult refused = run({SFX86_TOOL, "wrap", "x.arc", "-o", "setup"}, dir.path);
  EXPECT_EQ(refused.status, 1);
  // A refusal names the place and size of the damage, 50 filler bytes behind the 34 of A, and must
  // leave no output file. With force the same note becomes a warning and the status 0.
  EXPECT_EQ(refused.err,
            "sfx86: x.arc: damaged archive: bad entry header at offset 34; skipped 50 bytes; not attached "
            "(--force attaches it anyway)\n");
  EXPECT_FALSE(exists(dir.path + "/setup"));

  RunResult forced = run({SFX86_TOOL, "wrap", "--force", "x.arc", "-o", "setup"}, dir.path);
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.err, "sfx86: warning: x.arc: bad entry header at offset 34; skipped 50 bytes\n");
  EXPECT_TRUE(exists(dir.path + "/setup"));
}

TEST(DamagedArchives, ListShowsWhatTheStubRefusesAndWhere) {
  TempDir dir;
  write_file(dir.path + "/x.arc",
             text(A + "junk" + entry("OLD.ARC", "x", 5) + stored("CON", "c") + END));
  RunResult r = run({SFX86_TOOL, "list", "x.arc"}, dir.path);
  EXPECT_EQ(r.status, 1);
  // Refused members keep their row, with the reason at its end, and count in the totals: 5 + 1 + 1
  // = 7 bytes.
  EXPECT_EQ(r.out,
            "Name          Method            Packed    Expanded  Ratio  Date        Time      CRC\n"
            "A.TXT         stored                 5           5     0%  2025-01-01  12:00:00  6B4F\n"
            "OLD.ARC       method 5               1           1     0%  2025-01-01  12:00:00  2200"
            "  compression type 5 not supported\n"
            "CON           stored                 1           1     0%  2025-01-01  12:00:00  2940"
            "  unsafe file name\n"
            "3 members                            7           7     0%\n");
  EXPECT_EQ(r.err, "sfx86: x.arc: bad entry header at offset 34; skipped 4 bytes\n");

  RunResult tsv = run({SFX86_TOOL, "list", "--tsv", "x.arc"}, dir.path);
  EXPECT_EQ(tsv.status, 1);
  // The tab-separated form reports the refusals on standard error instead, after the note on the
  // damage, which is why the plain listing's error text above has one line and this one three.
  EXPECT_EQ(tsv.err,
            "sfx86: x.arc: bad entry header at offset 34; skipped 4 bytes\n"
            "sfx86: x.arc: OLD.ARC: compression type 5 not supported\n"
            "sfx86: x.arc: CON: unsafe file name\n");
}

}  // namespace
