// test, strip and extract on self-extracting files and bare archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e_support.h"

using namespace e2e;

namespace {
std::string sample_archive(bool damaged) {
  arc::Entry b = arc::make("B.BIN", as_string(random_bytes(70000, 4)));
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
  EXPECT_EQ(read_file(dir.path + "/S.ARC"), text(bare));
}

TEST(ToolCommands, ExtractRunsTheStubEngine) {
  TempDir dir;
  write_file(dir.path + "/S.ARC", text(sample_archive(false)));
  ASSERT_EQ(mkdir((dir.path + "/out").c_str(), 0755), 0);
  write_file(dir.path + "/out/A.TXT", text("old"));
  RunResult r = run({SFX86_TOOL, "extract", dir.path + "/S.ARC", "out"}, dir.path, "n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hi\r\nout\\A.TXT exists.  Overwrite it? [Y/N]:n\r\n" + finished_line("B.BIN"));
  EXPECT_EQ(read_file(dir.path + "/out/A.TXT"), text("old"));
  RunResult w = run({SFX86_TOOL, "extract", "-w", dir.path + "/S.ARC", dir.path + "/out"}, dir.path);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(read_file(dir.path + "/out/A.TXT"), text("alpha"));

  arc::Entry bad = arc::make("BAD.TXT", "x");
  bad.crc16 = arc::crc(bad.data) ^ 1;
  write_file(dir.path + "/BAD.ARC", text(arc::entry(bad) + arc::END));
  EXPECT_EQ(run({SFX86_TOOL, "extract", dir.path + "/BAD.ARC"}, dir.path).status, 1);
}

TEST(ToolCommands, ExtractAndTestADosSelfExtractingFile) {
  std::string dos_stub = std::string(SFX86_TOOL);
  dos_stub = dos_stub.substr(0, dos_stub.rfind('/') + 1) + "SFX86.EXE";
  if (!exists(dos_stub)) GTEST_SKIP() << "no DOS stub in this build";
  TempDir dir;
  write_file(dir.path + "/a.txt", text("alpha\r\n"));
  write_file(dir.path + "/b.dat", random_bytes(20000, 6));
  RunResult made = run({SFX86_TOOL, "create", "--stub", "dos", "-o", dir.path + "/SETUP.EXE",
                        dir.path + "/a.txt", dir.path + "/b.dat"},
                       dir.path);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(run({SFX86_TOOL, "test", dir.path + "/SETUP.EXE"}, dir.path).status, 0);
  ASSERT_EQ(mkdir((dir.path + "/out").c_str(), 0755), 0);
  RunResult r = run({SFX86_TOOL, "extract", dir.path + "/SETUP.EXE", "out"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir.path + "/out/A.TXT"), text("alpha\r\n"));
  EXPECT_EQ(read_file(dir.path + "/out/B.DAT"), read_file(dir.path + "/b.dat"));
}
