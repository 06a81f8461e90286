// SFX86.EXE under DOSBox, side by side with the Linux stub.
//
// Every case is one self-extracting file, run once by the DOS build under
// DOSBox and once by the Linux stub, each in a directory of its own with the
// same files beforehand, the same arguments and the same keys on standard
// input. Both must leave the same files, print the same console bytes and
// end with the same exit status. All DOS runs happen in one DOSBox start,
// driven by one batch file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "platform/host/cp437.h"

using namespace e2e;

namespace {

using Files = std::map<std::string, Bytes>;  // relative path (with '/') -> contents

struct Case {
  std::string title;
  std::string archive;
  std::vector<std::string> args;
  std::string keys;      // standard input of both runs
  Files before;          // files present before the run; a name ending in '/' is a directory
  int status;            // the exit status both must end with
  Files expect;          // files that must come out exactly so (more may come out)
};

// ---- the data the cases are made of ----------------------------------------

Bytes sample_text(size_t n) {
  static const char* const WORDS[] = {"archive ", "member ", "stored ", "expanded ", "the ", "of ",
                                      "DOS ", "segment ", "\r\n", "paragraph ", "buffer "};
  Bytes b;
  uint32_t x = 12345;
  while (b.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = WORDS[(x >> 16) % (sizeof WORDS / sizeof WORDS[0])];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
  }
  b.resize(n);
  return b;
}

// Every method but stored: adding a method is adding it here.
constexpr uint8_t PACKING_METHODS[] = {RunLength, LzwRle, Lzw13, AdaptiveLzw, LzHuffman};

std::string unsupported(const std::string& name, uint8_t method) {
  return arc::entry(arc::make(name, "x", method));
}

std::vector<std::string> methods_covered;

std::vector<Case> make_cases() {
  std::vector<Case> cases;
  const Bytes hello = text("Hello, world!\r\n");
  const Bytes big = random_bytes(300000, 1);  // several buffers' worth

  cases.push_back({"stored members",
                   arc::stored("HELLO.TXT", as_string(hello)) + arc::stored("EMPTY", "") +
                       arc::stored("BIG.BIN", as_string(big)) + arc::END,
                   {}, "", {}, 0, {{"HELLO.TXT", hello}, {"EMPTY", {}}, {"BIG.BIN", big}}});

  {
    // Every method whose encoder is written, on data larger than a buffer.
    const std::string data = as_string(sample_text(90000)) + as_string(random_bytes(20000, 7));
    std::string members;
    Files expect;
    for (uint8_t method : PACKING_METHODS) {
      const std::string stream = arc::encode(method, data, 12);  // method 8 with codes of up to 12 bits
      if (stream.empty()) continue;  // no encoder for this method yet
      const std::string name = "M" + std::to_string(method) + ".BIN";
      members += arc::entry(arc::packed(name, data, method, stream));
      expect[name] = text(data);
      methods_covered.push_back(std::to_string(method));
    }
    if (!members.empty()) cases.push_back({"every method", members + arc::END, {}, "", {}, 0, expect});
  }

  {
    arc::Entry bad = arc::make("BAD.TXT", "damaged member");
    bad.crc16 = arc::crc(bad.data) ^ 1;
    cases.push_back({"CRC mismatch", arc::entry(bad) + arc::stored("GOOD.TXT", "good") + arc::END, {}, "", {}, 1,
                     {{"GOOD.TXT", text("good")}}});
  }

  {
    // An archive comment in code page 437, damaged bytes between two
    // entries, a member's comment and an unsupported method.
    const std::string first = arc::stored("ONE.TXT", "1");  // no end marker behind it
    const std::string junk = "junk" + arc::header_start(0x33);
    const std::string rest = arc::stored("TWO.TXT", "2") + unsupported("OLD.ARC", 5) + arc::END +
                             arc::comment(0, "\xC9\xCD\xBB Welcome \xB0\xB1\xB2") +
                             arc::comment(2, "second member") + arc::LIST_END;
    cases.push_back({"comments and damaged headers", first + junk + rest, {}, "", {}, 0,
                     {{"ONE.TXT", text("1")}, {"TWO.TXT", text("2")}}});
  }

  cases.push_back({"unsupported methods",
                   unsupported("A.ARC", 1) + unsupported("B.ARC", 4) + unsupported("C.ARC", 7) +
                       arc::stored("D.TXT", "d") + arc::END,
                   {}, "", {}, 0, {{"D.TXT", text("d")}}});

  cases.push_back({"bad archive header at the start", "not an archive at all" + arc::END, {}, "", {}, 0, {}});

  // The overwrite question, answered from a redirected file.
  for (const char* keys : {"xY", "n", ""}) {
    const bool yes = keys[0] == 'x';
    cases.push_back({std::string("overwrite question, keys \"") + keys + "\"",
                     arc::stored("README.TXT", "new") + arc::stored("OTHER.TXT", "o") + arc::END,
                     {}, keys, {{"README.TXT", text("old")}}, 0,
                     {{"README.TXT", text(yes ? "new" : "old")}, {"OTHER.TXT", text("o")}}});
  }
  for (const char* w : {"/W", "/w"}) {
    cases.push_back({std::string("switch ") + w, arc::stored("README.TXT", "new") + arc::END, {w}, "",
                     {{"README.TXT", text("old")}}, 0, {{"README.TXT", text("new")}}});
  }

  cases.push_back({"target directory", arc::stored("A.TXT", "a") + arc::END, {"OUT"}, "", {{"OUT/", {}}}, 0,
                   {{"OUT/A.TXT", text("a")}}});
  cases.push_back({"missing target directory", arc::stored("A.TXT", "a") + arc::END, {"NOWHERE"}, "", {}, 1, {}});
  cases.push_back({"unsafe and device names",
                   arc::stored("..", "x") + arc::stored("A\\B", "x") + arc::stored("C:X", "x") +
                       arc::stored("CON.TXT", "x") + arc::stored("NUL", "x") + arc::stored("OK.TXT", "ok") + arc::END,
                   {}, "", {}, 1, {{"OK.TXT", text("ok")}}});
  return cases;
}

// ---- files and console bytes -------------------------------------------------

void make_tree(const std::string& dir, const Files& files) {
  for (const auto& [name, data] : files) {
    if (!name.empty() && name.back() == '/') {
      mkdir((dir + "/" + name).c_str(), 0755);
    } else {
      write_file(dir + "/" + name, data);
    }
  }
}

void list_tree(const std::string& root, const std::string& rel, const std::string& skip, Files& out) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || (rel.empty() && name == skip)) continue;
    const std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (stat((root + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[path + "/"] = {};
      list_tree(root, path, skip, out);
    } else {
      out[path] = read_file(root + "/" + path);
    }
  }
  closedir(d);
}

// Console bytes as the Linux stub shows them.
std::string as_host_console(const Bytes& cp437) {
  std::string s;
  for (uint8_t c : cp437) {
    if (c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D) {
      s += static_cast<char>(c);
    } else {
      s += cp437_glyph(c);
    }
  }
  return s;
}

// DOSBox does not echo keys that 01h reads from a redirected file; the Linux
// stub does. Drops what follows each question up to its line end.
std::string without_echo(std::string s) {
  const std::string question = "[Y/N]:";
  for (size_t at = s.find(question); at != std::string::npos; at = s.find(question, at)) {
    at += question.size();
    const size_t end = s.find("\r\n", at);
    if (end == std::string::npos) break;
    s.erase(at, end - at);
  }
  return s;
}

std::string two_digits(size_t i) {
  return (i < 10 ? "0" : "") + std::to_string(i);
}

std::string dos_line(const std::string& s) { return s + "\r\n"; }

// The console bytes of one member that expands without trouble.
std::string finished_line_cp437(const std::string& name) {
  return "Expanding " + name + " " + std::string(10, '\xB0') + std::string(10, '\b') + std::string(10, '\xDB') +
         std::string(10, '\b') + "Finished. \r\n";
}

// ---- the one DOSBox run ----------------------------------------------------------

// ERRORLEVEL n is true for any status of n or more, and DOSBox opens an IF
// line's redirection whatever the condition: the ladder sets a variable in
// ascending order and one plain ECHO writes it.
std::string status_batch() {
  std::string b = dos_line("@ECHO OFF") + dos_line("SET RC=0");
  for (int n = 1; n <= 255; ++n) b += dos_line("IF ERRORLEVEL " + std::to_string(n) + " SET RC=" + std::to_string(n));
  return b + dos_line("ECHO %RC%>%1");
}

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
  mkdir((c + "/IN").c_str(), 0755);
  mkdir((c + "/RES").c_str(), 0755);
  write_file(c + "/RC.BAT", text(status_batch()));

  run.cases = make_cases();
  std::string batch = dos_line("@ECHO OFF");
  for (size_t i = 0; i < run.cases.size(); ++i) {
    const Case& k = run.cases[i];
    const std::string n = two_digits(i + 1);
    const std::string dir = c + "/C" + n;
    mkdir(dir.c_str(), 0755);
    make_tree(dir, k.before);
    write_file(dir + "/T" + n + ".EXE", self_extracting_with(SFX86_DOS_EXE, k.archive, "T" + n + ".EXE"));
    write_file(c + "/IN/K" + n + ".TXT", text(k.keys));
    std::string line = "T" + n + ".EXE";
    for (const std::string& a : k.args) line += " " + a;
    batch += dos_line("CD \\C" + n) + dos_line(line + " <\\IN\\K" + n + ".TXT >\\RES\\O" + n + ".TXT") +
             dos_line("CALL \\RC.BAT \\RES\\R" + n + ".TXT");
  }
  batch += dos_line("CD \\");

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

  write_file(c + "/DOSBOX.CNF", text("[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
                                     "[speaker]\npcspeaker=false\n"));
  const std::string command = "cd '" + c + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox "
                              "-conf DOSBOX.CNF -c 'mount c \"" + c + "\"' -c 'c:' -c 'CALL RUN.BAT' -c 'exit' "
                              ">DOSBOX.LOG 2>&1";
  const int rc = std::system(command.c_str());
  if (rc != 0) {
    run.why_not = "DOSBox did not finish (" + std::to_string(rc) + "): " + command;
    return run;
  }
  run.available = true;
  return run;
}

std::string dos_text(const std::string& name) {
  const Bytes b = read_file(dos_run().drive->path + "/RES/" + name);
  return std::string(b.begin(), b.end());
}

int dos_status(const std::string& name) {
  const std::string s = dos_text(name);
  return s.empty() ? -1 : std::atoi(s.c_str());
}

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
