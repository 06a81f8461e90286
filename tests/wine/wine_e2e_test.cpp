// sfx86-stub.exe under Wine, side by side with the Linux stub, and the dual
// file under Wine side by side with the same file under DOSBox.
//
// Every case is one self-extracting file run in a directory of its own with
// the same files beforehand, the same arguments and the same keys, which
// reach the Windows program through a pipe. The runs must leave the same
// files (contents and times), end with the same status and print the same
// screen: redirected, the Windows stub writes the code page 437 bytes that
// DOS writes. All Wine runs share one prefix, made once per test run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "stub_cases.h"
#include "tool/stub_image.h"

using namespace e2e;
using namespace stub_cases;

namespace {

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Wine {
  bool available = false;
  std::string why_not;
  std::unique_ptr<TempDir> prefix;
  std::string environment() const { return "WINEPREFIX=" + shell_quoted(prefix->path) + " WINEDEBUG=-all "; }
  ~Wine() {
    if (prefix && std::system((environment() + "wineserver -k >/dev/null 2>&1").c_str()) != 0) {
    }
  }
};

Wine& wine() {
  static Wine w;
  static bool done = false;
  if (done) return w;
  done = true;
  if (std::string(SFX86_WIN_EXE).empty()) {
    w.why_not = "sfx86-stub.exe is not built (x86_64-w64-mingw32-g++ missing)";
    return w;
  }
  if (std::system("command -v wine >/dev/null 2>&1") != 0) {
    w.why_not = "wine is not installed";
    return w;
  }
  w.prefix = std::make_unique<TempDir>();
  // The prefix is made by the first program that runs in it.
  const std::string make = w.environment() + "timeout 300 wine cmd /c exit 0 >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    w.why_not = "Wine could not make a prefix: " + make;
    return w;
  }
  w.available = true;
  return w;
}

// The Windows program with its arguments, keys through a pipe.
RunResult run_wine(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::string& keys) {
  std::string command = "cat | " + wine().environment() + "timeout 120 wine " + shell_quoted(program);
  for (const std::string& a : args) command += " " + shell_quoted(a);
  return run({"/bin/sh", "-c", command}, dir, keys);
}

RunResult run_linux(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                    const std::string& keys) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, dir, keys);
}

time_t modified(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// The files both runs left, and the times of those the stub wrote.
void expect_same_trees(const std::string& windows_dir, const std::string& linux_dir, const std::string& program,
                       const Case& k) {
  Files windows_files, linux_files;
  list_tree(windows_dir, "", program, windows_files);
  list_tree(linux_dir, "", program, linux_files);
  EXPECT_EQ(windows_files.size(), linux_files.size());
  for (const auto& [name, data] : linux_files) {
    auto it = windows_files.find(name);
    if (it == windows_files.end()) {
      ADD_FAILURE() << name << " missing under Windows";
      continue;
    }
    EXPECT_TRUE(it->second == data) << name << " differs";
    auto before = k.before.find(name);
    if (name.back() != '/' && (before == k.before.end() || before->second != data)) {
      EXPECT_EQ(modified(windows_dir + "/" + name), modified(linux_dir + "/" + name)) << name << ": time";
    }
  }
  for (const auto& [name, data] : k.expect) {
    auto it = windows_files.find(name);
    EXPECT_TRUE(it != windows_files.end() && it->second == data) << name << " not as expected";
  }
}

// A directory's path in DOS form, as the Linux stub and Wine both read it
// (Z: is the root of the file system for both).
std::string z_path(const std::string& dir) {
  std::string s = "Z:";
  for (char c : dir) s += c == '/' ? '\\' : c;
  return s;
}

struct WineCase {
  Case k;
  std::vector<std::string> read_only;  // files of `before` without write permission
};

// Windows terms for what the table's cases leave alone: drive letters,
// either separator, read-only files, and arguments DOS would split. "{DIR}"
// in an argument stands for the run's directory.
std::vector<WineCase> windows_cases() {
  const std::string a = arc::stored("A.TXT", "a") + arc::END;
  std::vector<WineCase> cases = {
      {{"absolute target on drive Z:", a, {"{DIR}\\OUT"}, "", {{"OUT/", {}}}, 0, {{"OUT/A.TXT", text("a")}}}, {}},
      {{"slashes and backslashes", a, {"OUT/SUB\\"}, "", {{"OUT/", {}}, {"OUT/SUB/", {}}}, 0,
        {{"OUT/SUB/A.TXT", text("a")}}},
       {}},
      {{"a drive that does not exist", a, {"Q:\\"}, "", {}, 7, {}}, {}},
      {{"read-only file, answered yes", arc::stored("RO.TXT", "new") + arc::stored("B.TXT", "b") + arc::END, {},
        "y", {{"RO.TXT", text("old")}}, 1, {{"RO.TXT", text("old")}, {"B.TXT", text("b")}}},
       {"RO.TXT"}},
      {{"read-only file with /W", arc::stored("RO.TXT", "new") + arc::END, {"/W"}, "", {{"RO.TXT", text("old")}},
        1, {{"RO.TXT", text("old")}}},
       {"RO.TXT"}},
      {{"an argument with a space", a, {"OUT DIR"}, "", {}, 1, {}}, {}},
      // Written beside the old file, a damaged member never takes its place.
      {{"damaged member over an existing file", [] {
          arc::Entry e = arc::make("OLD.TXT", "new, but damaged");
          e.crc16 = static_cast<uint16_t>(arc::crc(e.data) ^ 1);
          return arc::entry(e) + arc::stored("B.TXT", "b") + arc::END;
        }(),
        {"/W"}, "", {{"OLD.TXT", text("old")}}, 1, {{"OLD.TXT", text("old")}, {"B.TXT", text("b")}}},
       {}},
      {{"a command line over 126 bytes", a, {std::string(127, 'D')}, "", {}, 1, {}}, {}},
      {{"a summer date", arc::entry([] {
                           arc::Entry e = arc::make("SUMMER.TXT", "s");
                           e.date = (45 << 9) | (7 << 5) | 15;  // 2025-07-15
                           e.time = (23 << 11) | (59 << 5) | 29;
                           return e;
                         }()) + arc::END,
        {}, "", {}, 0, {{"SUMMER.TXT", text("s")}}},
       {}},
  };
  return cases;
}

class WineStub : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wine().available) GTEST_SKIP() << "Wine tests skipped: " << wine().why_not;
  }
};

// The local time both stubs give the files: one with summer time.
constexpr const char* ZONE = "Europe/Berlin";

struct ZoneScope {
  ZoneScope() { setenv("TZ", ZONE, 1); }
  ~ZoneScope() { unsetenv("TZ"); }
};

void compare_with_linux(const Case& k, const std::vector<std::string>& read_only) {
  SCOPED_TRACE(k.title);
  TempDir windows_dir, linux_dir;
  const std::string program = "T.EXE";
  for (const TempDir* d : {&windows_dir, &linux_dir}) make_tree(d->path, k.before);
  write_file(windows_dir.path + "/" + program, self_extracting_with(SFX86_WIN_EXE, k.archive, program));
  write_file(linux_dir.path + "/" + program, self_extracting(k.archive), true);
  for (const std::string& name : read_only) {
    chmod((windows_dir.path + "/" + name).c_str(), 0444);
    chmod((linux_dir.path + "/" + name).c_str(), 0444);
  }
  auto args_for = [&](const std::string& dir) {
    std::vector<std::string> args = k.args;
    for (std::string& a : args)
      if (a.rfind("{DIR}", 0) == 0) a = z_path(dir) + a.substr(5);
    return args;
  };
  const RunResult w = run_wine(windows_dir.path + "/" + program, args_for(windows_dir.path), windows_dir.path, k.keys);
  const RunResult l = run_linux(linux_dir.path + "/" + program, args_for(linux_dir.path), linux_dir.path, k.keys);
  EXPECT_EQ(as_host_console(text(w.out)), l.out);
  EXPECT_EQ(w.err, l.err);
  EXPECT_EQ(w.status, l.status);
  EXPECT_EQ(w.status, k.status);
  expect_same_trees(windows_dir.path, linux_dir.path, program, k);
}

}  // namespace

TEST_F(WineStub, TheTableOfCasesAsTheLinuxStub) {
  ZoneScope zone;
  for (const Case& k : make_cases()) compare_with_linux(k, {});
}

TEST_F(WineStub, DrivesSeparatorsReadOnlyFilesAndArgumentsAsTheLinuxStub) {
  ZoneScope zone;
  for (const WineCase& c : windows_cases()) compare_with_linux(c.k, c.read_only);
}

// Names Windows opens as devices in any directory, which DOS did not have.
TEST_F(WineStub, RefusesTheDeviceNamesOfWindows) {
  TempDir dir;
  write_file(dir.path + "/T.EXE",
             self_extracting_with(SFX86_WIN_EXE,
                                  arc::stored("COM9.TXT", "x") + arc::stored("LPT5", "x") + arc::stored("CONIN$", "x") +
                                      arc::stored("OK.TXT", "ok") + arc::END,
                                  "T.EXE"));
  const RunResult w = run_wine(dir.path + "/T.EXE", {}, dir.path, "");
  EXPECT_EQ(w.out, "Could not open COM9.TXT\r\nCould not open LPT5\r\nCould not open CONIN$\r\n" +
                       as_string(text("Expanding OK.TXT ")) + std::string(10, '\xB0') + std::string(10, '\b') +
                       std::string(10, '\xDB') + std::string(10, '\b') + "Finished. \r\n");
  EXPECT_EQ(w.status, 1);
  EXPECT_FALSE(exists(dir.path + "/COM9.TXT"));
  EXPECT_EQ(read_file(dir.path + "/OK.TXT"), text("ok"));
}

// On a console (a terminal Wine makes one of): glyphs whatever the code
// page, and one key without Enter.
TEST_F(WineStub, OnAConsoleShowsGlyphsAndTakesOneKey) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script is not installed";
  TempDir dir;
  write_file(dir.path + "/T.EXE",
             self_extracting_with(SFX86_WIN_EXE,
                                  arc::stored("A.TXT", "new") + arc::END +
                                      arc::comment(0, "\xC9\xCD\xBB\xB0\xDB\x01\x1B") + arc::LIST_END,
                                  "T.EXE"));
  write_file(dir.path + "/A.TXT", text("old"));
  const std::string command = "printf xY | " + wine().environment() + "timeout 120 script -q -e -c " +
                              shell_quoted("wine " + shell_quoted(dir.path + "/T.EXE")) + " /dev/null";
  const RunResult r = run({"/bin/sh", "-c", command}, dir.path);
  // Wine's console draws with escape sequences of its own: only text counts.
  std::string shown;
  for (size_t i = 0; i < r.out.size(); ++i) {
    if (r.out[i] == '\x1B' && i + 1 < r.out.size() && r.out[i + 1] == '[') {
      i += 2;
      while (i < r.out.size() && !(r.out[i] >= '@' && r.out[i] <= '~')) ++i;
    } else {
      shown += r.out[i];
    }
  }
  EXPECT_NE(shown.find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x96\x91\xE2\x96\x88\xE2\x98\xBA\xE2\x86\x90"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("A.TXT exists.  Overwrite it? [Y/N]:xY"), std::string::npos) << shown;
  EXPECT_EQ(r.status, 0) << shown;
  EXPECT_EQ(read_file(dir.path + "/A.TXT"), text("new"));
}

// ---- the dual file ------------------------------------------------------------

struct DualRun {
  bool available = false;
  std::string why_not;
  std::unique_ptr<TempDir> drive;
  std::vector<Case> cases;
};

DualRun& dual_run() {
  static DualRun run;
  static bool done = false;
  if (done) return run;
  done = true;
  if (std::string(SFX86_DUAL_EXE).empty()) {
    run.why_not = "SFXDUAL.EXE is not built (it needs the DOS and the Windows build)";
    return run;
  }
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) {
    run.why_not = "dosbox is not installed";
    return run;
  }
  run.drive = std::make_unique<TempDir>();
  run.cases = make_cases();
  write_file(run.drive->path + "/RUN.BAT",
             text(dos_line("@ECHO OFF") + case_batch(run.drive->path, run.cases, SFX86_DUAL_EXE)));
  run.available = run_dosbox(run.drive->path, run.why_not);
  return run;
}

TEST_F(WineStub, TheDualFileDoesUnderWineWhatItDoesUnderDosBox) {
  const DualRun& d = dual_run();
  if (!d.available) GTEST_SKIP() << "dual file tests skipped: " << d.why_not;
  for (size_t i = 0; i < d.cases.size(); ++i) {
    const Case& k = d.cases[i];
    SCOPED_TRACE(k.title);
    const std::string n = two_digits(i + 1);
    const std::string program = "T" + n + ".EXE";
    const std::string dos_dir = d.drive->path + "/C" + n;

    TempDir windows_dir;
    make_tree(windows_dir.path, k.before);
    write_file(windows_dir.path + "/" + program, read_file(dos_dir + "/" + program));
    const RunResult w = run_wine(windows_dir.path + "/" + program, k.args, windows_dir.path, k.keys);

    // DOSBox does not echo keys read from a redirected file.
    EXPECT_EQ(without_echo(w.out), result_text(d.drive->path, "O" + n + ".TXT"));
    EXPECT_EQ(w.status, result_status(d.drive->path, "R" + n + ".TXT"));
    EXPECT_EQ(w.status, k.status);
    Files windows_files, dos_files;
    list_tree(windows_dir.path, "", program, windows_files);
    list_tree(dos_dir, "", program, dos_files);
    EXPECT_TRUE(windows_files == dos_files);
  }
}

// The composed file as the tool sees it: a block in each program.
TEST(DualStub, HoldsOneConfigurationForEachProgram) {
  if (std::string(SFX86_DUAL_EXE).empty()) GTEST_SKIP() << "SFXDUAL.EXE is not built";
  const Bytes dual = read_file(SFX86_DUAL_EXE);
  const std::vector<size_t> at = tool::locate_stub_configurations(dual, SFX86_DUAL_EXE);
  ASSERT_EQ(at.size(), 2u);
  const uint32_t lfanew = dual[0x3C] | dual[0x3D] << 8 | dual[0x3E] << 16 | static_cast<uint32_t>(dual[0x3F]) << 24;
  EXPECT_LT(at[0], lfanew);
  EXPECT_GT(at[1], lfanew);
  EXPECT_EQ(tool::locate_stub_configurations(read_file(SFX86_WIN_EXE), SFX86_WIN_EXE).size(), 1u);
}
