// test, strip and extract on self-extracting files and bare archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e_support.h"

using namespace e2e;

namespace {
// Builds two stored members, A.TXT and the 70000-byte B.BIN, then the end marker and the comment
// "hi". With damaged set, only the checksum recorded for B.BIN is wrong. The data stays intact and
// A.TXT still passes, so tests can expect one good and one bad member from the same archive.
std::string sample_archive(bool damaged) {
  arc::Entry b = arc::make("B.BIN", as_string(random_bytes(70000, 4)));
  // The XOR flips one bit of the true checksum, so the recorded value can never match the data by
  // chance.
  if (damaged) b.crc16 = arc::crc(b.data) ^ 0x8000;
  return arc::stored("A.TXT", "alpha") + arc::entry(b) + arc::END + arc::comment(0, "hi");
}
}  // namespace

TEST(ToolCommands, TestChecksEveryMember) {
  for (bool damaged : {false, true}) {
    TempDir dir;
    write_file(dir.path + "/S.EXE", self_extracting(sample_archive(damaged)), true);
    RunResult r = run({SFX86_TOOL, "test", dir.path + "/S.EXE"}, dir.path);
    EXPECT_EQ(r.status, damaged ? 1 : 0);
    // The comparison is exact, so the damaged run must also leave out the closing summary: its
    // output ends with the mismatch line.
    EXPECT_EQ(r.out, damaged ? "A.TXT         OK\nB.BIN         CRC mismatch, file damaged\n"
                             : "A.TXT         OK\nB.BIN         OK\n2 members, all OK\n");
    EXPECT_TRUE(exists(dir.path + "/S.EXE"));
    EXPECT_FALSE(exists(dir.path + "/A.TXT"));  // nothing is written
  }
}

TEST(ToolCommands, StripGivesBackTheBareArchive) {
  TempDir dir;
  const std::string bare = sample_archive(false);
  write_file(dir.path + "/S.EXE", self_extracting(bare), true);
  RunResult r = run({SFX86_TOOL, "strip", dir.path + "/S.EXE", "-o", dir.path + "/S.ARC"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole file is compared, so the archive comment that follows the end marker has to survive
  // stripping too.
  EXPECT_EQ(read_file(dir.path + "/S.ARC"), text(bare));
}

TEST(ToolCommands, ExtractRunsTheStubEngine) {
  TempDir dir;
  write_file(dir.path + "/S.ARC", text(sample_archive(false)));
  ASSERT_EQ(mkdir((dir.path + "/out").c_str(), 0755), 0);
  // The file already in place forces the overwrite question, and its different content shows
  // afterwards which version was kept.
  write_file(dir.path + "/out/A.TXT", text("old"));
  // The directory is given relative to the run's directory, and "n" is the input that answers the
  // question.
  RunResult r = run({SFX86_TOOL, "extract", "-d", "out", dir.path + "/S.ARC"}, dir.path, "n");
  EXPECT_EQ(r.status, 0);
  // The archive comment comes first, then the question for A.TXT. Declining skips only that
  // member: B.BIN is still extracted and the status stays 0.
  EXPECT_EQ(r.out, "hi\r\nA.TXT exists.  Overwrite it? [Y/N]:n\r\n" + finished_line("B.BIN"));
  EXPECT_EQ(read_file(dir.path + "/out/A.TXT"), text("old"));
  // No answer is supplied here, although both members now exist in the directory, so -w has to
  // replace them without asking.
  RunResult w = run({SFX86_TOOL, "extract", "-w", "-d", dir.path + "/out", dir.path + "/S.ARC"}, dir.path);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(read_file(dir.path + "/out/A.TXT"), text("alpha"));

  arc::Entry bad = arc::make("BAD.TXT", "x");
  bad.crc16 = arc::crc(bad.data) ^ 1;
  write_file(dir.path + "/BAD.ARC", text(arc::entry(bad) + arc::END));
  EXPECT_EQ(run({SFX86_TOOL, "extract", dir.path + "/BAD.ARC"}, dir.path).status, 1);
}

// Any directory, named members, standard output, quiet: as unzip takes them.
TEST(ToolCommands, ExtractTakesAnyDirectoryNamesAndStreams) {
  const Bytes b = random_bytes(70000, 4);
  // None of these three levels exists before the run, so extract must make the parents as well.
  // The relative path is 18 + 120 + 9 = 147 characters long.
  const std::string deep = "a dir with spaces/" + std::string(120, 'x') + "/and more";
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "S" stands for the archive, "D" for the damaged one
    // Names a file in the run's directory whose content becomes standard input, not the input text
    // itself. Empty means no input.
    std::string input;
    int status;
    std::vector<std::string> files;  // made, relative to the run's directory
    std::string out;                 // exactly; "*" for anything; "~TEXT" holds TEXT and no whole member
    std::string err;                 // part of it; "" for none at all
  };
  const std::vector<Case> cases = {
      {"a long directory with spaces, made", {"-d", deep, "S"}, "", 0, {deep + "/A.TXT", deep + "/B.BIN"}, "*", ""},
      {"names as patterns, any case", {"-d", "o", "S", "b*"}, "", 0, {"o/B.BIN"}, "*", ""},
      {"a name that matches nothing", {"-d", "o", "S", "a.txt", "NONE"}, "", 1, {"o/A.TXT"}, "*",
       "S: NONE: no such member"},
      {"the directory given where a name goes", {"S", "o"}, "", 1, {}, "*", "(to expand into that directory, give -d o)"},
      {"members to standard output", {"-p", "S", "A.TXT"}, "", 0, {}, "alpha", ""},
      {"a damaged member to standard output", {"-p", "D"}, "", 1, {}, "*", "D: B.BIN: CRC mismatch, file damaged"},
      {"quiet, all well", {"-q", "-d", "o", "S"}, "", 0, {"o/A.TXT"}, "", ""},
      {"quiet, a damaged member", {"-q", "-d", "o", "D"}, "", 1, {"o/A.TXT"}, "~CRC mismatch, file damaged.", ""},
      {"the archive on standard input", {"-d", "o", "-"}, "S", 0, {"o/A.TXT", "o/B.BIN"}, "*", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.path + "/S", text(sample_archive(false)));
    write_file(dir.path + "/D", text(sample_archive(true)));
    // Made for every case, so the one that passes "o" where a member name goes refers to a
    // directory that really exists.
    ASSERT_EQ(mkdir((dir.path + "/o").c_str(), 0755), 0);
    std::vector<std::string> argv = {SFX86_TOOL, "extract"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string input = c.input.empty() ? "" : as_string(read_file(dir.path + "/" + c.input));
    const RunResult r = run(argv, dir.path, input);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const std::string& f : c.files) EXPECT_TRUE(exists(dir.path + "/" + f)) << f;
    // An empty expectation is fine here: index 0 of an empty std::string yields the null
    // character, so the case falls through to the exact comparison and demands no output.
    if (c.out[0] == '~') {
      EXPECT_NE(r.out.find(c.out.substr(1)), std::string::npos) << r.out;
      // A.TXT is the undamaged member, so its name appearing would mean that quiet mode still
      // reports successes.
      EXPECT_EQ(r.out.find("A.TXT"), std::string::npos) << r.out;
    } else if (c.out != "*") {
      EXPECT_EQ(r.out, c.out);
    }
    // Empty is a strict expectation, not a skipped check. The quiet damaged case relies on it: its
    // mismatch message must be on standard output with nothing on standard error.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  // -p takes the bytes of the members named, one after another, as they are.
  TempDir dir;
  write_file(dir.path + "/S", text(sample_archive(false)));
  const RunResult both = run({SFX86_TOOL, "extract", "-p", "S"}, dir.path);
  EXPECT_EQ(both.status, 0);
  // With no names given, both members are written: 5 + 70000 = 70005 bytes, without the archive
  // comment or any progress text between them. The expected bytes match only while b is generated
  // with the same arguments as in sample_archive.
  EXPECT_TRUE(text(both.out) == [&] {
    Bytes all = text("alpha");
    all.insert(all.end(), b.begin(), b.end());
    return all;
  }());
}

TEST(ToolCommands, ExtractAndTestADosSelfExtractingFile) {
  std::string dos_stub = std::string(SFX86_TOOL);
  // Looks for the stub beside the tool by replacing the last path component: "bin/tool" gives
  // "bin/SFX86.EXE". Without a slash, rfind returns npos, adding 1 wraps to 0, and the bare file
  // name remains.
  dos_stub = dos_stub.substr(0, dos_stub.rfind('/') + 1) + "SFX86.EXE";
  if (!exists(dos_stub)) GTEST_SKIP() << "no DOS stub in this build";
  TempDir dir;
  write_file(dir.path + "/a.txt", text("alpha\r\n"));
  write_file(dir.path + "/b.dat", random_bytes(20000, 6));
  RunResult made = run({SFX86_TOOL, "create", "--stub", "dos", "-o", dir.path + "/SETUP.EXE",
                        dir.path + "/a.txt", dir.path + "/b.dat"},
                       dir.path);
  // Stops here on failure, since every later step reads SETUP.EXE.
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(run({SFX86_TOOL, "test", dir.path + "/SETUP.EXE"}, dir.path).status, 0);
  ASSERT_EQ(mkdir((dir.path + "/out").c_str(), 0755), 0);
  RunResult r = run({SFX86_TOOL, "extract", "-d", "out", dir.path + "/SETUP.EXE"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  // The sources were added as a.txt and b.dat, but the members come out under upper-case names.
  EXPECT_EQ(read_file(dir.path + "/out/A.TXT"), text("alpha\r\n"));
  EXPECT_EQ(read_file(dir.path + "/out/B.DAT"), read_file(dir.path + "/b.dat"));
}
