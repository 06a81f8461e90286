// SFX86.EXE under DOSBox, side by side with the Linux stub.
//
// Every case is one self-extracting file, run once by the DOS build under
// DOSBox and once by the Linux stub, each in a directory of its own with the
// same files beforehand, the same arguments and the same keys on standard
// input. Both must leave the same files, print the same console bytes and
// end with the same exit status. All DOS runs happen in one DOSBox start,
// driven by one batch file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "stub_cases.h"

using namespace e2e;
using namespace stub_cases;

namespace {

constexpr int LOADFIX_FIRST_KB = 536;
constexpr int LOADFIX_LAST_KB = 604;
constexpr int LOADFIX_STEP_KB = 4;

struct DosRun {
  bool available = false;
  std::string why_not;
  std::unique_ptr<TempDir> drive;  // DOSBox's C:
  std::vector<Case> cases;
  bool fat_image = false;  // mtools made the FAT disk image
};

DosRun& dos_run() {
  static DosRun run;
  static bool done = false;
  if (done) return run;
  done = true;
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) {
    run.why_not = "dosbox is not installed";
    return run;
  }
  run.drive = std::make_unique<TempDir>();
  const std::string c = run.drive->path;
  run.cases = make_cases();
  std::string batch = dos_line("@ECHO OFF") + case_batch(c, run.cases, SFX86_DOS_EXE);

  // Started through the search path from another directory: the full path
  // in the environment still finds the archive.
  {
    const std::string dir = c + "/PATHDIR";
    mkdir(dir.c_str(), 0755);
    mkdir((c + "/ELSE").c_str(), 0755);
    write_file(dir + "/SETUP.EXE",
               self_extracting_with(SFX86_DOS_EXE, arc::stored("P.TXT", "p") + arc::END, "SETUP.EXE"));
    batch += dos_line("SET PATH=Z:\\;C:\\PATHDIR") + dos_line("CD \\ELSE") +
             dos_line("SETUP <\\IN\\EMPTY.TXT >\\RES\\PATH.TXT") + dos_line("CALL \\RC.BAT \\RES\\PATHRC.TXT") +
             dos_line("SET PATH=Z:\\") + dos_line("CD \\");
    write_file(c + "/IN/EMPTY.TXT", {});
  }

  // The question with standard input from NUL: no key can come, so no.
  {
    const std::string dir = c + "/NULKEYS";
    mkdir(dir.c_str(), 0755);
    write_file(dir + "/Q.EXE", self_extracting_with(SFX86_DOS_EXE, arc::stored("Q.TXT", "new") + arc::END,
                                                    "Q.EXE"));
    write_file(dir + "/Q.TXT", text("old"));
    batch += dos_line("CD \\NULKEYS") + dos_line("Q <NUL >\\RES\\NULKEY.TXT") +
             dos_line("CALL \\RC.BAT \\RES\\NULRC.TXT") + dos_line("CD \\");
  }

  // On a FAT disk, which keeps attributes (a mounted host directory does
  // not): existing read-only and hidden files are found, so the question
  // comes; new files get attribute 0.
  if (std::system("command -v mformat >/dev/null 2>&1") == 0) {
    const std::string image = c + "/FAT.IMG";
    const std::string program = c + "/F.EXE";
    write_file(program, self_extracting_with(SFX86_DOS_EXE,
                                             arc::stored("RO.TXT", "new") + arc::stored("HID.TXT", "new") +
                                                 arc::stored("NEW.TXT", "new") + arc::END,
                                             "F.EXE"));
    write_file(c + "/RO.TXT", text("old"));
    write_file(c + "/HID.TXT", text("old"));
    write_file(c + "/IN/FATKEYS.TXT", text("nn"));
    const std::string m = " -i '" + image + "' ";
    const std::string make = "cd '" + c + "' && mformat -C -f 1440" + m + ":: && mcopy" + m +
                             "F.EXE RO.TXT HID.TXT :: && mattrib" + m + "+r ::RO.TXT && mattrib" + m +
                             "+h ::HID.TXT && rm F.EXE RO.TXT HID.TXT";
    run.fat_image = std::system(make.c_str()) == 0;
    if (run.fat_image) {
      batch += dos_line("IMGMOUNT A C:\\FAT.IMG -t floppy >NUL") + dos_line("A:") +
               dos_line("F <C:\\IN\\FATKEYS.TXT >C:\\RES\\FAT.TXT") + dos_line("CALL C:\\RC.BAT C:\\RES\\FATRC.TXT") +
               dos_line("C:") + dos_line("IMGMOUNT -u A >NUL");
    }
  }

  // DOS 2: the stub opens itself by the name stored in it, in the current
  // directory; a renamed copy cannot find itself.
  {
    const std::string dir = c + "/DOS2";
    mkdir(dir.c_str(), 0755);
    const Bytes sfx =
        self_extracting_with(SFX86_DOS_EXE, arc::stored("TWO.TXT", "two") + arc::END, "OLD2.EXE");
    write_file(dir + "/OLD2.EXE", sfx);
    mkdir((dir + "/NEW").c_str(), 0755);
    write_file(dir + "/NEW/NEW2.EXE", sfx);
    batch += dos_line("CD \\DOS2") + dos_line("VER SET 2 11") + dos_line("VER >\\RES\\VER.TXT") +
             dos_line("OLD2 <\\IN\\EMPTY.TXT >\\RES\\OLD2.TXT") + dos_line("CALL \\RC.BAT \\RES\\OLD2RC.TXT") +
             dos_line("CD NEW") + dos_line("NEW2 <\\IN\\EMPTY.TXT >\\RES\\NEW2.TXT") +
             dos_line("CALL \\RC.BAT \\RES\\NEW2RC.TXT") + dos_line("VER SET 5 0") + dos_line("CD \\");
  }

  // Less and less memory: LOADFIX holds the given kilobytes while the stub
  // runs (given no program it keeps them until LOADFIX -F, and the stub's
  // exit status reaches the batch file).
  {
    const std::string dir = c + "/MEM";
    mkdir(dir.c_str(), 0755);
    write_file(dir + "/MEM.EXE",
               self_extracting_with(SFX86_DOS_EXE, arc::stored("M.TXT", "m") + arc::END, "MEM.EXE"));
    batch += dos_line("CD \\MEM");
    for (int kb = LOADFIX_FIRST_KB; kb <= LOADFIX_LAST_KB; kb += LOADFIX_STEP_KB) {
      const std::string k = std::to_string(kb);
      batch += dos_line("LOADFIX -" + k + " >NUL") + dos_line("MEM.EXE /W <\\IN\\EMPTY.TXT >\\RES\\L" + k + ".TXT") +
               dos_line("CALL \\RC.BAT \\RES\\LRC" + k + ".TXT") + dos_line("LOADFIX -F >NUL");
    }
    batch += dos_line("CD \\");
  }

  // The stack probe build on the heaviest cases.
  {
    const std::string dir = c + "/STACK";
    mkdir(dir.c_str(), 0755);
    batch += dos_line("CD \\STACK");
    for (size_t i = 0; i < run.cases.size() && i < 4; ++i) {
      const std::string n = two_digits(i + 1);
      write_file(dir + "/S" + n + ".EXE",
                 self_extracting_with(SFX86_DOS_PROBE_EXE, run.cases[i].archive, "S" + n + ".EXE"));
      batch += dos_line("S" + n + " /W <\\IN\\EMPTY.TXT >\\RES\\S" + n + ".TXT");
    }
    batch += dos_line("CD \\");
  }
  write_file(c + "/RUN.BAT", text(batch));

  if (!run_dosbox(c, run.why_not)) return run;
  run.available = true;
  return run;
}

std::string dos_text(const std::string& name) { return result_text(dos_run().drive->path, name); }
int dos_status(const std::string& name) { return result_status(dos_run().drive->path, name); }

class DosBox : public ::testing::Test {
 protected:
  void SetUp() override {
    const DosRun& r = dos_run();
    if (!r.available) GTEST_SKIP() << "DOS tests skipped: " << r.why_not;
  }
};

}  // namespace

// Each case against the Linux stub, then against its own expectations.
TEST_F(DosBox, SameFilesScreenAndStatusAsTheLinuxStub) {
  const DosRun& r = dos_run();
  std::printf("methods covered beyond stored: %s\n",
              methods_covered.empty() ? "none yet" : [] {
                std::string s;
                for (const std::string& m : methods_covered) s += m + " ";
                return s;
              }().c_str());
  for (size_t i = 0; i < r.cases.size(); ++i) {
    const Case& k = r.cases[i];
    SCOPED_TRACE(k.title);
    const std::string n = two_digits(i + 1);
    const std::string program = "T" + n + ".EXE";

    TempDir linux_dir;
    make_tree(linux_dir.path, k.before);
    write_file(linux_dir.path + "/" + program, self_extracting(k.archive), true);
    std::vector<std::string> argv = {linux_dir.path + "/" + program};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    const RunResult linux_run = run(argv, linux_dir.path, k.keys);

    const Bytes dos_out = read_file(r.drive->path + "/RES/O" + n + ".TXT");
    EXPECT_EQ(as_host_console(dos_out), without_echo(linux_run.out));
    EXPECT_EQ(dos_status("R" + n + ".TXT"), linux_run.status);
    EXPECT_EQ(dos_status("R" + n + ".TXT"), k.status);

    Files dos_files, linux_files;
    list_tree(r.drive->path + "/C" + n, "", program, dos_files);
    list_tree(linux_dir.path, "", program, linux_files);
    EXPECT_EQ(dos_files.size(), linux_files.size());
    for (const auto& [name, data] : linux_files) {
      auto it = dos_files.find(name);
      if (it == dos_files.end()) {
        ADD_FAILURE() << name << " missing under DOS";
      } else {
        EXPECT_TRUE(it->second == data) << name << " differs";
      }
    }
    for (const auto& [name, data] : k.expect) {
      auto it = dos_files.find(name);
      EXPECT_TRUE(it != dos_files.end() && it->second == data) << name << " not as expected";
    }
  }
}

TEST_F(DosBox, FindsItselfThroughTheSearchPath) {
  EXPECT_EQ(dos_text("PATH.TXT"), finished_line_cp437("P.TXT"));
  EXPECT_EQ(dos_status("PATHRC.TXT"), 0);
  EXPECT_EQ(read_file(dos_run().drive->path + "/ELSE/P.TXT"), text("p"));
}

TEST_F(DosBox, NoKeyFromNulMeansNo) {
  EXPECT_EQ(dos_text("NULKEY.TXT"), "Q.TXT exists.  Overwrite it? [Y/N]:\r\n");
  EXPECT_EQ(dos_status("NULRC.TXT"), 0);
  EXPECT_EQ(read_file(dos_run().drive->path + "/NULKEYS/Q.TXT"), text("old"));
}

TEST_F(DosBox, OnFatFindsReadOnlyAndHiddenFilesAndCreatesPlainOnes) {
  if (!dos_run().fat_image) GTEST_SKIP() << "mtools is not installed";
  EXPECT_EQ(dos_text("FAT.TXT"), "RO.TXT exists.  Overwrite it? [Y/N]:\r\n"
                                 "HID.TXT exists.  Overwrite it? [Y/N]:\r\n" +
                                     finished_line_cp437("NEW.TXT"));
  EXPECT_EQ(dos_status("FATRC.TXT"), 0);
  const std::string image = dos_run().drive->path + "/FAT.IMG";
  for (const auto& [name, expected] : {std::pair<std::string, std::string>{"NEW.TXT", "new"}, {"RO.TXT", "old"},
                                       {"HID.TXT", "old"}}) {
    const RunResult content = run({"/bin/sh", "-c", "mtype -i '" + image + "' ::" + name}, "/");
    EXPECT_EQ(content.out, expected) << name << ": " << content.err;
  }
  // mattrib lists the attribute letters in front of the name.
  const RunResult attributes = run({"/bin/sh", "-c", "mattrib -i '" + image + "' ::NEW.TXT"}, "/");
  const std::string letters = attributes.out.substr(0, attributes.out.find("::"));
  EXPECT_EQ(letters.find_first_of("RHS"), std::string::npos) << attributes.out;
}

TEST_F(DosBox, UnderDos2OpensItselfByItsStoredName) {
  if (dos_text("VER.TXT").find("2.11") == std::string::npos) GTEST_SKIP() << "VER SET is not available";
  EXPECT_EQ(dos_text("NEW2.TXT"), "Could not open OLD2.EXE\r\n");
  EXPECT_EQ(dos_status("NEW2RC.TXT"), 1);
  EXPECT_EQ(dos_text("OLD2.TXT"), finished_line_cp437("TWO.TXT"));
  EXPECT_EQ(dos_status("OLD2RC.TXT"), 0);
  EXPECT_EQ(read_file(dos_run().drive->path + "/DOS2/TWO.TXT"), text("two"));
}

// With less memory each run either extracts, or says so and ends with 2, or
// is not loaded at all; never anything else.
TEST_F(DosBox, ShortOfMemoryItSaysSoAndEndsWith2) {
  int extracted = 0, refused = 0;
  for (int kb = LOADFIX_FIRST_KB; kb <= LOADFIX_LAST_KB; kb += LOADFIX_STEP_KB) {
    const std::string k = std::to_string(kb);
    SCOPED_TRACE(k + " KB held");
    const std::string out = dos_text("L" + k + ".TXT");
    const int status = dos_status("LRC" + k + ".TXT");
    if (out == finished_line_cp437("M.TXT")) {
      EXPECT_EQ(status, 0);
      ++extracted;
    } else if (out == "Insufficient Memory\r\n") {
      EXPECT_EQ(status, 2);
      ++refused;
    } else {
      EXPECT_EQ(out, "") << "neither extracted, nor refused, nor left unloaded";
    }
  }
  EXPECT_GT(extracted, 0);
  EXPECT_GT(refused, 0);
}

// Hardware interrupt handlers run on the program's stack too.
constexpr unsigned STACK_RESERVE_FOR_INTERRUPTS = 384;

TEST_F(DosBox, StackStaysWithinItsReserve) {
  for (size_t i = 0; i < 4 && i < dos_run().cases.size(); ++i) {
    const std::string out = dos_text("S" + two_digits(i + 1) + ".TXT");
    const size_t at = out.rfind("Stack used: ");
    ASSERT_NE(at, std::string::npos) << out;
    unsigned used = 0, size = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Stack used: %u of %u", &used, &size), 2);
    std::printf("%s: stack used %u of %u bytes\n", dos_run().cases[i].title.c_str(), used, size);
    EXPECT_LE(used + STACK_RESERVE_FOR_INTERRUPTS, size);
  }
}
