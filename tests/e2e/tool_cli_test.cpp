// The sfx86 command end to end: archives it writes, byte for byte; the stub
// configuration it fills in; listings; the inputs it refuses; and the
// mistakes users of tar and zip make, none of which may lose a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive_builder.h"

namespace fs = std::filesystem;

namespace {

// Runs the sfx86 command as a child process in a fresh temporary directory for each test and
// compares its exit status, both output streams and the files it writes with bytes built through
// the arc helpers. Inputs made by Tool::file carry a fixed time and run_in sets TZ=UTC, so
// expected listings can be literal text. Captured output is kept beside the test directory, so
// listing() and snapshot() show what the tool itself left there. Throughout, status 1 stands for a
// failed job and 2 for a wrong command line.
struct Result {
  // Stays -1 when the child was ended by a signal, which no expected exit status equals.
  int status = -1;
  std::string out, err;
};

// 2021-03-04 05:06:08 UTC; the tool runs with TZ=UTC.
constexpr time_t STAMP = 1614834368;
// 41 is 2021 less 1980; the value is 20992 + 96 + 4 = 21092, or 0x5264.
constexpr uint16_t STAMP_DATE = (41 << 9) | (3 << 5) | 4;
// The last 4 is eight seconds halved, as the field counts in steps of two; the value is 0x28C4.
constexpr uint16_t STAMP_TIME = (5 << 11) | (6 << 5) | 4;

// A file that is missing or cannot be opened gives an empty string, the same as an empty file.
// Where the difference matters the tests ask fs::exists as well.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets no time stamp, unlike Tool::file, so it suits stubs and ready archives rather than members
// whose date is compared.
void write_bytes(const fs::path& p, const std::string& b) {
  std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

// A member of the sample with the fixed time stamp and the CRC the tool must write.
arc::Entry stamped(const std::string& name, const std::string& data, uint16_t crc16) {
  arc::Entry e = arc::make(name, data);
  e.date = STAMP_DATE;
  e.time = STAMP_TIME;
  // The CRC is the caller's literal, so the expected bytes do not rest on the builder's own
  // calculation.
  e.crc16 = crc16;
  return e;
}

// The sample's members as the tool writes them.
std::vector<arc::Entry> sample_members() {
  // The date field begins at 1980 and cannot hold 1970, the time 0 that make_sample gives old.dat.
  // Year 0, month 1, day 1 gives 32 + 1 = 33.
  arc::Entry old = stamped("OLD.DAT", "x", 0x2200);
  old.date = (1 << 5) | 1;  // older than 1980: 1980-01-01 00:00:00
  old.time = 0;
  return {stamped("HELLO.TXT", "Hello, world!\n", 0xF09B), stamped("EMPTY", "", 0), old};
}

// A stub as far as the tool cares: some bytes around one configuration block.
std::string fake_stub() {
  // The result must be the same at each call: tests write one copy to disk and take size, offset
  // and expected bytes from others. The text on both sides of the block shows whether the tool
  // changes anything outside it.
  std::string stub = "MZ";
  for (int i = 0; i < 100; ++i) stub.push_back(static_cast<char>(i * 7));
  return stub + arc::configuration_block() + "code after the block";
}

// strnlen stops at the end of the field, so a name that fills it without a terminating zero is
// still read correctly.
std::string own_name(const StubConfiguration& c) {
  return std::string(c.own_file_name, strnlen(c.own_file_name, sizeof c.own_file_name));
}

// Standard input from a file; standard output to a descriptor of the
// caller's rather than captured (then Result::out stays empty).
struct Streams {
  // Gives end of file at once, so a tool that reads standard input unasked does not hang the test.
  // The path is opened after the change of directory.
  std::string in = "/dev/null";
  // Any value from 0 up is used as the child's standard output; the descriptor stays the caller's
  // to close.
  int out_fd = -1;
};

// Fixture that gives each test its own directory, the means to fill it and a way to run programs
// in it. The directory goes with the test, so no test sees another's files.
class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array: mkdtemp puts the name it chose in place of the X's.
    char templ[] = "/tmp/sfx86-tool-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // A file with the fixed time stamp.
  void file(const std::string& name, const std::string& content, time_t when = STAMP) {
    // Lets a name such as pkg/b.txt be used without making pkg first.
    fs::create_directories(path(name).parent_path());
    // The unnamed stream is closed at the end of this statement, before utimes. Left open, it
    // could write later and renew the time.
    std::ofstream(path(name), std::ios::binary) << content;
    timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(path(name).c_str(), tv), 0);
  }

  // Runs sfx86 in the test directory with TZ=UTC.
  Result run(const std::vector<std::string>& args) const { return run_in(dir_, SFX86_TOOL, args); }

  // Starts program in cwd and waits for it to end. The child changes directory before execv, so a
  // relative program path would be looked up from cwd.
  Result run_in(const fs::path& cwd, const std::string& program, const std::vector<std::string>& args,
                const Streams& streams = Streams()) const {
    Result r;
    // Outside the test directory, whose listing the tests compare.
    const fs::path out = dir_.string() + ".stdout", err = dir_.string() + ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      int in = open(streams.in.c_str(), O_RDONLY);
      dup2(in, 0);
      // Capturing into files lets the parent wait first and read afterwards; a pipe that nobody
      // empties would block a child with much to say.
      int o = streams.out_fd >= 0 ? streams.out_fd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      // Set in the child, so the test process keeps its own time zone.
      setenv("TZ", "UTC", 1);
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached when execv failed. A status of 127 in a test therefore means that the program was
      // not started.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = streams.out_fd >= 0 ? "" : slurp(out);
    r.err = slurp(err);
    // With a caller's descriptor this file was not made; removing a missing file is no error for
    // fs::remove.
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // Names of the files in the test directory, temporary ones included.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // directory_iterator gives the names in no particular order, and the tests compare whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Three members: text, an empty file, and a file older than 1980.
  std::string make_sample(const std::string& out = "sample.arc") {
    file("hello.txt", "Hello, world!\n");
    file("empty", "");
    file("old.dat", "x", 0);
    // With --stub none the output is the bare archive, without a program in front.
    Result r = run({"create", "-o", out, "--stub", "none", "hello.txt", "empty", "old.dat"});
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(r.status, 0) << r.err;
    return slurp(path(out));
  }

  fs::path dir_;
};

TEST_F(Tool, CreateWritesHeadersDataAndEndMarker) {
  std::string want;
  // Built entry by entry in the order of the command line, so order, uppercase names, dates and
  // CRCs are all part of the comparison.
  for (const arc::Entry& e : sample_members()) want += arc::entry(e);
  EXPECT_EQ(make_sample(), want + arc::END);
}

TEST_F(Tool, WrapFillsTheStubConfiguration) {
  const std::string archive = make_sample();
  write_bytes(path("stub.bin"), fake_stub());
  const size_t stub_size = fake_stub().size();
  // Found in the stub rather than written down as a number, so changing fake_stub does not break
  // the test.
  const size_t config = arc::find_configuration(fake_stub());
  struct Case {
    std::string out, own_name;
  };
  // The output's name is made to fit 8.3: a space becomes an underscore, installer.program is cut
  // to eight and three letters, of several dots the last one stays, and con.exe, a DOS device
  // name, loses its first letter to an underscore.
  const Case cases[] = {
      {"setup.exe", "SETUP.EXE"},          {"My Setup.exe", "MY_SETUP.EXE"},
      {"installer.program", "INSTALLE.PRO"}, {"a.b.tar", "A_B.TAR"},
      {"noext", "NOEXT"},                  {"con.exe", "_ON.EXE"},
  };
  for (const Case& c : cases) {
    Result r = run({"wrap", "sample.arc", "-o", c.out, "--stub", "stub.bin"});
    ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
    // The expected file is the stub with its block replaced, then the archive unchanged. The
    // offset in the block equals the stub's size, which is where the archive's first byte lies.
    std::string want = fake_stub();
    // environment_segment stays 0
    want.replace(config, sizeof(StubConfiguration), arc::configuration(static_cast<uint32_t>(stub_size), c.own_name));
    EXPECT_EQ(slurp(path(c.out)), want + archive) << c.out;
    // The output must be executable by its owner, or it could not be started on Linux.
    EXPECT_NE(fs::status(path(c.out)).permissions() & fs::perms::owner_exec, fs::perms::none)
        << c.out;
  }
  // create with the same stub gives the same file as wrap.
  Result r = run({"create", "-o", "setup2.exe", "--stub", "stub.bin", "hello.txt", "empty",
                  "old.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string wrapped = slurp(path("setup.exe")), created = slurp(path("setup2.exe"));
  // The two files differ in the name held inside the block, so they are compared from the end of
  // the block on and the name is checked by itself.
  const size_t behind = config + sizeof(StubConfiguration);
  EXPECT_EQ(created.substr(behind), wrapped.substr(behind));
  EXPECT_EQ(own_name(arc::configuration_at(created, config)), "SETUP2.EXE");
}

TEST_F(Tool, StubsWithoutExactlyOneConfigurationAreRefused) {
  make_sample();
  write_bytes(path("none.bin"), "MZ\x01\x02\x03");
  write_bytes(path("two.bin"), fake_stub() + fake_stub());
  for (const char* stub : {"none.bin", "two.bin"}) {
    for (const std::string cmd : {"wrap", "create"}) {
      std::vector<std::string> args = {cmd, "-o", "out.exe", "--stub", stub};
      // Each command gets an input that it would accept, so the stub is the one thing left to
      // refuse.
      args.push_back(cmd == "wrap" ? "sample.arc" : "hello.txt");
      Result r = run(args);
      EXPECT_EQ(r.status, 1) << cmd << " " << stub;
      // Checks the start of the message, which must name the stub; its wording after that is left
      // open.
      EXPECT_NE(r.err.find(std::string("sfx86: ") + stub + ": "), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(path("out.exe")));
    }
  }
  // wrap takes only an archive.
  Result r = run({"wrap", "hello.txt", "-o", "out.exe", "--stub", "two.bin"});
  EXPECT_EQ(r.status, 1);
  // two.bin would be refused as well, but the message is about hello.txt: the input is reported
  // first.
  EXPECT_EQ(r.err, "sfx86: hello.txt: no archive found\n");
}

TEST_F(Tool, HostStubIsTheDefault) {
  const std::string stub = slurp(SFX86_STUB);
  const size_t config = arc::find_configuration(stub);
  if (config == std::string::npos) GTEST_SKIP() << "the host stub has no configuration block yet";
  file("a.txt", "abc");
  Result r = run({"create", "-o", "sfx", "a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string got = slurp(path("sfx"));
  // ASSERT, since the code below reads the block and the byte at the offset from this file.
  ASSERT_GT(got.size(), stub.size());
  const StubConfiguration written = arc::configuration_at(got, config);
  const uint32_t offset = get_u32(written.archive_offset);
  // The archive starts directly behind the stub, with no padding between them.
  EXPECT_EQ(offset, stub.size());
  EXPECT_EQ(own_name(written), "SFX");
  EXPECT_EQ(static_cast<uint8_t>(got[offset]), ENTRY_MARKER);

  // And the stub finds the archive and expands it.
  fs::create_directories(path("run"));
  // Run in a directory of its own, where the member comes out under its stored uppercase name.
  Result x = run_in(path("run"), path("sfx").string(), {});
  EXPECT_EQ(x.status, 0) << x.out << x.err;
  EXPECT_EQ(slurp(path("run/A.TXT")), "abc");
}

TEST_F(Tool, ListShowsMembersOfArchivesAndSelfExtractingFiles) {
  const std::string archive = make_sample();
  Result r = run({"list", "sample.arc"});
  ASSERT_EQ(r.status, 0) << r.err;
  // An empty member shows a dash, as nothing divided by nothing gives no ratio. The total line
  // adds 14, 0 and 1.
  EXPECT_EQ(r.out,
            "Name          Method            Packed    Expanded  Ratio  Date        Time      CRC\n"
            "HELLO.TXT     stored                14          14     0%  2021-03-04  05:06:08  F09B\n"
            "EMPTY         stored                 0           0      -  2021-03-04  05:06:08  0000\n"
            "OLD.DAT       stored                 1           1     0%  1980-01-01  00:00:00  2200\n"
            "3 members                           15          15     0%\n");
  EXPECT_EQ(r.err, "");

  // The same data with tabs between the fields, without heading, total line or percent sign.
  const std::string tsv =
      "HELLO.TXT\t2\t14\t14\t0\t2021-03-04\t05:06:08\tF09B\n"
      "EMPTY\t2\t0\t0\t-\t2021-03-04\t05:06:08\t0000\n"
      "OLD.DAT\t2\t1\t1\t0\t1980-01-01\t00:00:00\t2200\n";
  // Behind a stub that points at it; behind bytes with no configuration
  // (found by scanning, past decoy markers); and bare.
  write_bytes(path("stub.bin"), fake_stub());
  ASSERT_EQ(run({"wrap", "sample.arc", "-o", "sfx.exe", "--stub", "stub.bin"}).status, 0);
  // The marker, method and "A" in front look like the start of an entry but do not make up a
  // header, and an end marker follows. The search has to go on past both to the real archive.
  write_bytes(path("junk.exe"), "MZ" + arc::header_start(Stored) + "A" + arc::END + "\t\t" + archive);
  // The three files hold one archive in different wrappings, so the listing must not differ.
  for (const char* f : {"sample.arc", "sfx.exe", "junk.exe"}) {
    Result t = run({"list", "--tsv", f});
    EXPECT_EQ(t.status, 0) << f << ": " << t.err;
    EXPECT_EQ(t.out, tsv) << f;
  }

  write_bytes(path("plain.txt"), "none");
  Result n = run({"list", "plain.txt"});
  EXPECT_EQ(n.status, 1);
  EXPECT_EQ(n.err, "sfx86: plain.txt: no archive found\n");
}

TEST_F(Tool, ListReportsDamageAndShowsWhatItCanRead) {
  const std::string archive = make_sample();
  // The second header (EMPTY) loses its marker: the third member is still found.
  std::string bad = archive;
  // The size of the first entry is the offset of the second header: 29 header bytes and 14 of data
  // make 43.
  bad[arc::entry(sample_members()[0]).size()] = 0x00;
  write_bytes(path("bad.arc"), bad);
  Result r = run({"list", "--tsv", "bad.arc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "HELLO.TXT\t2\t14\t14\t0\t2021-03-04\t05:06:08\tF09B\n"
            "OLD.DAT\t2\t1\t1\t0\t1980-01-01\t00:00:00\t2200\n");
  // EMPTY has no data, so the 29 bytes skipped are its header alone, and OLD.DAT begins right
  // behind it.
  EXPECT_EQ(r.err, "sfx86: bad.arc: bad entry header at offset 43; skipped 29 bytes\n");

  // Cut inside the first member's data: the stub expands what is there,
  // then finds no header.
  write_bytes(path("cut.arc"), archive.substr(0, ENTRY_HEADER_SIZE + 6));
  r = run({"list", "--tsv", "cut.arc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "HELLO.TXT\t2\t14\t14\t0\t2021-03-04\t05:06:08\tF09B\n");
  EXPECT_EQ(r.err,
            "sfx86: cut.arc: HELLO.TXT: cut short, 6 of 14 compressed bytes present\n"
            "sfx86: cut.arc: the archive ends without an end marker\n");

  // No end marker.
  write_bytes(path("open.arc"), archive.substr(0, archive.size() - END_MARKER_SIZE));
  r = run({"list", "--tsv", "open.arc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ends without an end marker"), std::string::npos) << r.err;
}

TEST_F(Tool, NamesThatAreNotDos83AreMapped) {
  struct Case {
    std::string name, stored;
  };
  // Covers cutting to eight and three letters, all but the last dot turned into underscores, an
  // empty base name, a trailing dot, characters that are replaced, and DOS device names with and
  // without an extension.
  const Case mapped[] = {
      {"verylongname.txt", "VERYLONG.TXT"}, {"a.text", "A.TEX"}, {"a.b.c", "A_B.C"},
      {".profile", "_.PRO"},  {"trail.", "TRAIL"},  {"a+b", "A_B"},   {"a b", "A_B"},
      {"CON", "_ON"},         {"con.txt", "_ON.TXT"}, {"Com4.x", "_OM4.X"}, {"lpt1", "_PT1"},
      {"CLOCK$", "_LOCK$"},
  };
  for (const Case& c : mapped) {
    file(c.name, "data");
    Result r = run({"create", "-o", "out.arc", "--stub", "none", c.name});
    EXPECT_EQ(r.status, 0) << c.name;
    // Each changed name is announced on standard error, yet the status stays 0.
    EXPECT_EQ(r.err, "sfx86: " + c.name + ": stored as " + c.stored + "\n");
    // The tab is part of the comparison, so a longer stored name with the same beginning would not
    // pass.
    EXPECT_EQ(run({"list", "--tsv", "out.arc"}).out.substr(0, c.stored.size() + 1), c.stored + "\t");
    fs::remove(path(c.name));
  }

  // Valid names, stored in uppercase.
  const std::vector<std::string> accepted = {"a-b_c.{}~", "12345678.123", "lpt4.txt",
                                             "conx", "x", "!#$%&'().@^`"};
  std::vector<std::string> args = {"create", "-o", "out.arc", "--stub", "none"};
  std::string want;
  for (const std::string& n : accepted) {
    file(n, "");
    args.push_back(n);
    std::string upper = n;
    // toupper is undefined for negative values, which a plain char can have; hence the cast to
    // unsigned char.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The files are empty, so size, ratio and CRC are the same in each line and just the name
    // varies.
    want += upper + "\t2\t0\t0\t-\t2021-03-04\t05:06:08\t0000\n";
  }
  Result r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run({"list", "--tsv", "out.arc"}).out, want);

  // Inputs that would be stored under one name never overwrite each other.
  file("one/readme.txt", "1");
  file("two/README.TXT", "2");
  file("three/readme.txt", "3");
  // All three would be README.TXT. The first keeps the name, the second gets ~1, and the third has
  // to pass over that to ~2. README and the two added characters fill the eight exactly.
  r = run({"create", "-o", "dup.arc", "--stub", "none", "one/readme.txt", "two/README.TXT",
           "three/readme.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "sfx86: two/README.TXT: stored as README~1.TXT\n"
            "sfx86: three/readme.txt: stored as README~2.TXT\n");
  std::string listed = run({"list", "--tsv", "dup.arc"}).out;
  EXPECT_NE(listed.find("README.TXT\t"), std::string::npos);
  EXPECT_NE(listed.find("README~2.TXT\t"), std::string::npos);
}

TEST_F(Tool, DirectoryAddsTheFilesDirectlyInsideIt) {
  // Made out of order on purpose: A, B, C in the listing shows that a directory's files are
  // sorted, while the arguments keep their order.
  file("pkg/b.txt", "b");
  file("pkg/a.txt", "a");
  file("pkg/c", "c");
  file("top.txt", "t");
  Result r = run({"create", "-o", "out.arc", "--stub", "none", "top.txt", "pkg"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string names = run({"list", "--tsv", "out.arc"}).out;
  std::string firsts;
  size_t pos = 0;
  while (pos < names.size()) {
    // Collects the first column: the text from the start of a line to its first tab.
    firsts += names.substr(pos, names.find('\t', pos) - pos) + " ";
    pos = names.find('\n', pos) + 1;
  }
  EXPECT_EQ(firsts, "TOP.TXT A.TXT B.TXT C ");

  // Even an empty subdirectory makes the whole command fail, so that nothing is left out
  // unnoticed.
  fs::create_directories(path("pkg/sub"));
  r = run({"create", "-o", "deep.arc", "--stub", "none", "pkg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sfx86: pkg/sub: is a subdirectory; only the files directly inside pkg can be added\n");
  EXPECT_FALSE(fs::exists(path("deep.arc")));
}

TEST_F(Tool, FailureLeavesAnExistingOutputUntouched) {
  file("here.txt", "here");
  file("out.arc", "previous contents");
  // The list includes hidden names, so a temporary file left by the failed run would show in the
  // comparison.
  std::vector<std::string> before = listing();
  // The readable file comes first and the missing one second, so the failure does not come at the
  // first input.
  Result r = run({"create", "-o", "out.arc", "--stub", "none", "here.txt", "missing.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sfx86: missing.txt: No such file or directory\n");
  EXPECT_EQ(slurp(path("out.arc")), "previous contents");
  EXPECT_EQ(listing(), before);
}

TEST_F(Tool, FileTooLargeForAMemberIsRefused) {
  file("big.bin", "");
  fs::resize_file(path("big.bin"), 30081024);  // sparse: one byte past the largest member
  Result r = run({"create", "-o", "big.arc", "--stub", "none", "big.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "sfx86: big.bin: too large for an archive member (30081024 bytes, at most "
            "30081023)\n");
  // The size is refused before anything appears under the output's name.
  EXPECT_FALSE(fs::exists(path("big.arc")));
}

TEST_F(Tool, ForcedMethodIsUsedOrReportedUnavailable) {
  std::string text;
  // Repetitive text, of which each method has something to pack.
  for (int i = 0; i < 200; ++i) text += "the quick brown fox " + std::to_string(i % 7) + "\n";
  file("text.txt", text);
  struct Case {
    std::string method;
    std::string stream;
  };
  // The streams come from the test's own call of the encoder. An empty one stands for a method
  // that has no encoder, and then the tool must refuse it.
  const Case cases[] = {
      {"3", arc::encode(RunLength, text)},   {"8", arc::encode(LzwRle, text, 13)},
      {"9", arc::encode(Lzw13, text)},       {"10", arc::encode(AdaptiveLzw, text)},
      {"11", arc::encode(LzHuffman, text)},
  };
  for (const Case& c : cases) {
    Result r = run({"create", "-o", "m.arc", "--stub", "none", "-m", c.method, "text.txt"});
    if (c.stream.empty()) {
      EXPECT_EQ(r.status, 1) << c.method;
      EXPECT_EQ(r.err, "sfx86: text.txt: method " + c.method + " is not available\n");
      EXPECT_FALSE(fs::exists(path("m.arc")));
    } else {
      ASSERT_EQ(r.status, 0) << c.method << ": " << r.err;
      Result l = run({"list", "--tsv", "m.arc"});
      // TEXT.TXT is eight characters with its tab at index 8, so a search from 9 finds the second
      // tab and the cut holds name and method.
      EXPECT_EQ(l.out.substr(0, l.out.find('\t', 9)), "TEXT.TXT\t" + c.method);
      // Compares the length: header, packed data, end marker. A stream made with other settings
      // would normally differ in size.
      EXPECT_EQ(slurp(path("m.arc")).size(), ENTRY_HEADER_SIZE + c.stream.size() + END_MARKER_SIZE) << c.method;
      // Removed so that the next round cannot find this archive and mistake it for its own output.
      fs::remove(path("m.arc"));
    }
  }
  // Forced or not, an empty file is stored.
  file("none.txt", "");
  Result r = run({"create", "-o", "e.arc", "--stub", "none", "-m", "11", "none.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Method 11 was asked for, but the expected entry is a stored one.
  EXPECT_EQ(slurp(path("e.arc")), arc::entry(stamped("NONE.TXT", "", 0)) + arc::END);
}

TEST_F(Tool, UsageErrorsAndVersion) {
  file("f.txt", "f");
  // f.txt exists, so these fail because of the command line and not for want of a file: an unknown
  // command or option, no output, no input, a method that cannot be chosen, wrap without a stub.
  const std::vector<std::vector<std::string>> usage = {
      {"frobnicate"},
      {"create", "f.txt"},
      {"create", "-o", "x"},
      {"create", "-o", "x", "-m", "7", "f.txt"},
      {"create", "-o", "x", "--bogus", "f.txt"},
      {"wrap", "-o", "x"},
      {"wrap", "f.txt", "-o", "x", "--stub", "none"},
      {"list"},
      {"list", "--tsv"},
  };
  for (const auto& args : usage) {
    Result r = run(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown;
    // rfind with position 0 looks at the very start of the text, so this asks whether the message
    // begins with the program's name.
    EXPECT_EQ(r.err.rfind("sfx86: ", 0), 0u) << shown << r.err;
    EXPECT_FALSE(fs::exists(path("x"))) << shown;
  }
  Result v = run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("sfx86 ", 0), 0u);
  for (const std::string cmd : {"create", "wrap", "list"}) {
    Result h = run({cmd, "--help"});
    EXPECT_EQ(h.status, 0) << cmd;
    EXPECT_EQ(h.out.rfind("Usage: sfx86 " + cmd, 0), 0u) << h.out;
  }
}

// Every file of a tree: its kind and what it holds or points at.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    // symlink_status describes a link itself, where fs::status would describe the file it points
    // at and hide a link that was replaced.
    const fs::file_status st = fs::symlink_status(e.path());
    // Links are recorded by target and regular files by content. Anything else is noted without
    // being opened, as reading a FIFO would block.
    if (fs::is_symlink(st)) files[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(st)) files[name] = "file " + slurp(e.path());
    else if (fs::is_directory(st)) files[name] = "directory";
    else files[name] = "other";
  }
  return files;
}

const char DIR_ERROR[] = "sfx86: dir: Is a directory\n";
const char A_IS_OUTPUT[] = "sfx86: a.txt: is also the output; nothing written (give another -o)\n";

TEST_F(Tool, MistakesLoseNothing) {
  file("a.txt", "alpha\n");
  file("dir/b.txt", "bravo\n");
  write_bytes(path("stub.bin"), fake_stub());
  ASSERT_EQ(run({"create", "-q", "--stub", "none", "-o", "bare.arc", "a.txt"}).status, 0);
  ASSERT_EQ(run({"wrap", "bare.arc", "--stub", "stub.bin", "-o", "sfx.exe"}).status, 0);
  fs::create_symlink("a.txt", path("link.txt"));
  // Taken once all the inputs are in place. Each case must leave exactly this tree, which also
  // lets them share one directory without affecting each other.
  const auto before = snapshot(dir_);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // link.txt shows that the output is recognised by the file it leads to and not by its spelling.
  // /dev/full refuses each write with "No space left on device", so it tests a failure in the
  // middle of writing.
  const Case cases[] = {
      // The output is one of the inputs, by any name.
      {{"create", "-o", "a.txt", "a.txt"}, 1, A_IS_OUTPUT},
      {{"create", "-o", "link.txt", "dir", "a.txt"}, 1, A_IS_OUTPUT},
      {{"create", "-o", "a.txt", "-c", "a.txt", "dir"}, 1, A_IS_OUTPUT},
      {{"create", "--stub", "stub.bin", "-o", "stub.bin", "dir"}, 1,
       "sfx86: stub.bin: is also the output; nothing written (give another -o)\n"},
      {{"wrap", "bare.arc", "--stub", "stub.bin", "-o", "bare.arc"}, 1,
       "sfx86: bare.arc: is also the output; nothing written (give another -o)\n"},
      {{"strip", "sfx.exe", "-o", "sfx.exe"}, 1,
       "sfx86: sfx.exe: is also the output; nothing written (give another -o)\n"},
      // A file that is no bare archive.
      {{"wrap", "sfx.exe", "--stub", "stub.bin", "-o", "x"}, 1,
       "sfx86: sfx.exe: already self-extracting; 'sfx86 strip' it first\n"},
      {{"wrap", "--force", "sfx.exe", "--stub", "stub.bin", "-o", "x"}, 1,
       "sfx86: sfx.exe: already self-extracting; 'sfx86 strip' it first\n"},
      {{"wrap", "--force", "a.txt", "--stub", "stub.bin", "-o", "x"}, 1, "sfx86: a.txt: no archive found\n"},
      // A directory or nothing where a file is read or written.
      {{"list", "dir"}, 1, DIR_ERROR},
      {{"test", "dir"}, 1, DIR_ERROR},
      {{"strip", "dir", "-o", "x"}, 1, DIR_ERROR},
      {{"wrap", "dir", "-o", "x"}, 1, DIR_ERROR},
      {{"create", "-o", "x", "-c", "dir", "a.txt"}, 1, DIR_ERROR},
      {{"create", "-o", "x", "--comment", "A.TXT=dir", "a.txt"}, 1, DIR_ERROR},
      {{"create", "-o", "x", "--stub", "dir", "a.txt"}, 1, DIR_ERROR},
      {{"create", "--stub", "none", "-o", "dir", "a.txt"}, 1, DIR_ERROR},
      {{"list", "missing"}, 1, "sfx86: missing: No such file or directory\n"},
      {{"create", "--stub", "none", "-o", "/dev/full", "a.txt"}, 1,
       "sfx86: /dev/full: write error: No space left on device\n"},
      // Standard input read twice.
      {{"create", "-o", "x", "-", "-"}, 2,
       "sfx86: standard input ('-') given more than once\nTry 'sfx86 create --help' for more information.\n"},
      {{"create", "-o", "x", "-c", "-", "-"}, 2,
       "sfx86: standard input ('-') given more than once\nTry 'sfx86 create --help' for more information.\n"},
      {{"list", "-", "-"}, 2,
       "sfx86: standard input ('-') given more than once\nTry 'sfx86 list --help' for more information.\n"},
      // No command: the commands, as git lists them.
      {{}, 2, ""},
  };
  for (const Case& c : cases) {
    std::string shown = "sfx86";
    for (const std::string& a : c.args) shown += " " + a;
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    // Compares contents as well as names, so an input that was cut or rewritten is noticed, and so
    // is a new file x.
    EXPECT_EQ(snapshot(dir_), before) << shown;
  }
  const Result none = run({});
  // With no command the list goes to standard output and standard error stays empty, though the
  // status is 2.
  EXPECT_NE(none.out.find("\n  create   "), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("\n  strip    "), std::string::npos) << none.out;

  // Run twice, create does not pack its own output found in a directory.
  for (int i = 0; i < 2; ++i) {
    // In the first round dir/out.arc does not exist yet. In the second it is one of the
    // directory's files, and it must be skipped with a message while b.txt is packed again.
    const Result r = run({"create", "--stub", "none", "-o", "dir/out.arc", "dir"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, i == 0 ? "" : "sfx86: dir/out.arc: is the output file; skipped\n");
    EXPECT_EQ(run({"list", "--tsv", "dir/out.arc"}).out.substr(0, 6), "B.TXT\t");
    EXPECT_EQ(run({"list", "--tsv", "dir/out.arc"}).out.find("OUT.ARC"), std::string::npos);
  }
}

TEST_F(Tool, OutputsThatAreNoRegularFileAreNeverReplaced) {
  file("a.txt", "alpha\n");
  ASSERT_EQ(run({"create", "--stub", "none", "-o", "want.arc", "a.txt"}).status, 0);
  // The reference for all the outputs below: whatever takes the archive must receive these same
  // bytes.
  const std::string want = slurp(path("want.arc"));

  // A link is written through, to the file it names or would name.
  file("target.arc", "old");
  fs::create_symlink("target.arc", path("link.arc"));
  fs::create_symlink("new.arc", path("dangling.arc"));
  for (const char* link : {"link.arc", "dangling.arc"}) {
    ASSERT_EQ(run({"create", "--stub", "none", "-o", link, "a.txt"}).status, 0) << link;
    // Renaming a finished temporary file over the output would replace the link; the link has to
    // survive and its target receive the data.
    EXPECT_TRUE(fs::is_symlink(path(link))) << link;
    EXPECT_EQ(slurp(path(link)), want) << link;
  }
  EXPECT_EQ(slurp(path("target.arc")), want);
  EXPECT_EQ(slurp(path("new.arc")), want);

  // A FIFO and a device take the archive as a stream and stay what they are.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  std::string through_fifo;
  // Opening a FIFO waits for the other end, so the reader needs a thread of its own; otherwise the
  // command would block in its open.
  std::thread reader([&] { through_fifo = slurp(path("fifo")); });
  const Result f = run({"create", "--stub", "none", "-o", "fifo", "a.txt"});
  // through_fifo may be read once the thread has ended, not before.
  reader.join();
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(through_fifo, want);
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  // Makes a device like Linux's /dev/null inside the test directory. This takes privileges;
  // without them mknod fails and this part is left out.
  if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const Result d = run({"strip", "want.arc", "-o", "null"});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(fs::is_character_file(path("null")));
  }

  // Standard output, but never a terminal; /dev/stdout is a stream too when
  // it is a pipe, and the system's link stays.
  const Result o = run({"create", "--stub", "none", "-o", "-", "a.txt"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, want);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  std::string through_pipe;
  // Empties the pipe while the command runs, since a pipe holds a limited amount and a full one
  // would stop the writer.
  std::thread drain([&] {
    char buf[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buf, sizeof buf)) > 0;) through_pipe.append(buf, static_cast<size_t>(n));
  });
  Streams to_pipe;
  to_pipe.out_fd = pipe_ends[1];
  const Result p = run_in(dir_, SFX86_TOOL, {"strip", "want.arc", "-o", "/dev/stdout"}, to_pipe);
  // read reports the end when no writer is left. With this end still open the thread would wait
  // forever and join would hang.
  close(pipe_ends[1]);
  drain.join();
  close(pipe_ends[0]);
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(through_pipe, want);
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  // A pseudo-terminal stands in for a screen. O_NOCTTY keeps it from becoming the test's
  // controlling terminal.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0) {
    // The side that a program sees as its terminal; it becomes the child's standard output.
    const int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    Streams to_screen;
    to_screen.out_fd = screen;
    const Result t = run_in(dir_, SFX86_TOOL, {"create", "--stub", "none", "-o", "-", "a.txt"}, to_screen);
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.err, "sfx86: standard output is a terminal; not writing an archive to it\n");
    close(screen);
  }
  if (terminal >= 0) close(terminal);
  // Nothing temporary is left anywhere.
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(Tool, DashIsStandardInputAndOutput) {
  file("a.txt", "alpha\n");
  file("note.txt", "a note\n");
  write_bytes(path("stub.bin"), fake_stub());
  ASSERT_EQ(run({"create", "--stub", "none", "-o", "a.arc", "a.txt"}).status, 0);
  const std::string bare = slurp(path("a.arc"));
  // run_in opens this file anew for each command, so each one reads the archive from its
  // beginning.
  Streams from_archive;
  from_archive.in = path("a.arc").string();

  const Result l = run_in(dir_, SFX86_TOOL, {"list", "--tsv", "-"}, from_archive);
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.out, "A.TXT\t2\t6\t6\t0\t2021-03-04\t05:06:08\tF3AA\n");
  const Result t = run_in(dir_, SFX86_TOOL, {"test", "-q", "-"}, from_archive);
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out, "");
  const Result w = run_in(dir_, SFX86_TOOL, {"wrap", "-", "--stub", "stub.bin", "-o", "-"}, from_archive);
  EXPECT_EQ(w.status, 0) << w.err;
  // Behind the stub the archive must follow byte for byte; the block inside the stub is not
  // compared here.
  EXPECT_EQ(w.out.substr(fake_stub().size()), bare);
  write_bytes(path("w.exe"), w.out);
  Streams from_wrapped;
  from_wrapped.in = path("w.exe").string();
  const Result s = run_in(dir_, SFX86_TOOL, {"strip", "-", "-o", "-"}, from_wrapped);
  EXPECT_EQ(s.status, 0) << s.err;
  // Wrapping and stripping again gives back the archive it started from.
  EXPECT_EQ(s.out, bare);

  // A member from standard input is named "-", as zip names it; a comment
  // may come from there instead.
  Streams from_note;
  from_note.in = path("note.txt").string();
  ASSERT_EQ(run_in(dir_, SFX86_TOOL, {"create", "--stub", "none", "-o", "in.arc", "a.txt", "-"}, from_note).status, 0);
  const Result members = run({"list", "--tsv", "in.arc"});
  // Seven characters of the second line: the name, method 2 and 7 bytes both ways, which is the
  // length of the note. The date is left out, as it is not fixed for standard input.
  EXPECT_EQ(members.out.substr(members.out.find('\n') + 1, 7), "-\t2\t7\t7");
  ASSERT_EQ(run_in(dir_, SFX86_TOOL, {"create", "--stub", "none", "-c", "-", "-o", "c.arc", "a.txt"}, from_note).status, 0);
  // Ten characters: the note with its own line end makes seven, then come two more line ends and
  // the N of the heading.
  EXPECT_EQ(run({"list", "c.arc"}).out.substr(0, 10), "a note\n\n\nN");

  // A terminal holds no archive.
  const Result none = run_in(dir_, SFX86_TOOL, {"list", "-"});
  EXPECT_EQ(none.status, 1);
  // Standard input is /dev/null in this call, so the command meets an empty input and names it in
  // words instead of "-".
  EXPECT_EQ(none.err, "sfx86: standard input: no archive found\n");
}

TEST_F(Tool, ListAndTestTakeSeveralFiles) {
  file("a.txt", "alpha\n");
  ASSERT_EQ(run({"create", "--stub", "none", "-o", "a.arc", "a.txt"}).status, 0);
  arc::Entry bad = arc::make("BAD.TXT", "x");
  bad.crc16 = arc::crc("x") ^ 1;
  write_bytes(path("bad.arc"), arc::stored("GOOD.TXT", "g") + arc::entry(bad) + arc::END);

  // The missing file stands in the middle: it is reported and sets the status, and the archive
  // behind it is listed all the same. The wrong CRC in bad.arc brings no message, as list does not
  // check the data.
  const Result l = run({"list", "a.arc", "missing", "bad.arc"});
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.err, "sfx86: missing: No such file or directory\n");
  const std::string head = "Name          Method            Packed    Expanded  Ratio  Date        Time      CRC\n";
  // The 7 is the length of "a.arc:" with its line end. Such a heading comes with several files.
  EXPECT_EQ(l.out.substr(0, 7 + head.size()), "a.arc:\n" + head);
  EXPECT_NE(l.out.find("1 member  "), std::string::npos);
  EXPECT_NE(l.out.find("\n\nbad.arc:\n" + head + "GOOD.TXT "), std::string::npos) << l.out;
  // With several files each line begins with the file's name as an extra column. BAD.TXT shows
  // 2201, the CRC 2200 of "x" with its lowest bit flipped.
  const Result tsv = run({"list", "--tsv", "a.arc", "bad.arc"});
  EXPECT_EQ(tsv.out,
            "a.arc\tA.TXT\t2\t6\t6\t0\t2021-03-04\t05:06:08\tF3AA\n"
            "bad.arc\tGOOD.TXT\t2\t1\t1\t0\t2025-01-01\t12:00:00\tEA41\n"
            "bad.arc\tBAD.TXT\t2\t1\t1\t0\t2025-01-01\t12:00:00\t2201\n");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Quiet output keeps the failed members and drops the OK lines and totals. The file's heading
  // stays when several files are given, but just for one that has something to show.
  const Case cases[] = {
      {{"test", "a.arc"}, 0, "A.TXT         OK\n1 member, all OK\n"},
      {{"test", "-q", "a.arc"}, 0, ""},
      {{"test", "-q", "a.arc", "a.arc"}, 0, ""},
      {{"test", "a.arc", "bad.arc"}, 1,
       "a.arc:\nA.TXT         OK\n1 member, all OK\n\nbad.arc:\nGOOD.TXT      OK\n"
       "BAD.TXT       CRC mismatch, file damaged\n"},
      {{"test", "-q", "a.arc", "bad.arc"}, 1, "bad.arc:\nBAD.TXT       CRC mismatch, file damaged\n"},
      {{"test", "--quiet", "bad.arc"}, 1, "BAD.TXT       CRC mismatch, file damaged\n"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.size();
    EXPECT_EQ(r.out, c.out);
    // A damaged member is a result and not an error of the command, so it is reported on standard
    // output.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Tool, RatioIsTheSpaceSaved) {
  struct Case {
    size_t packed;
    uint32_t expanded;
    std::string shown;
  };
  // The figure is 100 less the packed share, rounded: 1 of 3 saves 66.7 and shows 67, 1 of 200
  // saves 99.5 and shows 100, 199 of 200 saves 0.5 and shows 1. Data that grew gives a negative
  // figure, and an empty member a dash.
  const Case cases[] = {{47, 100, "53"}, {42, 100, "58"}, {110, 100, "-10"}, {1, 3, "67"},
                        {1, 200, "100"}, {199, 200, "1"},  {0, 0, "-"}};
  std::string archive;
  std::string want;
  for (const Case& c : cases) {
    arc::Entry e = arc::make("M.BIN", std::string(c.packed, 'x'));
    // Sets the size in the header apart from the data. Such a member could not be expanded, but
    // list goes by the header.
    e.expanded_size = c.expanded;
    archive += arc::entry(e);
  }
  write_bytes(path("r.arc"), archive + arc::END);
  const Result r = run({"list", "--tsv", "r.arc"});
  std::vector<std::string> got;
  for (size_t at = 0; (at = r.out.find('\n', at)) != std::string::npos; ++at) {
    // at is the line end; the line begins behind the previous line end, or at 0 for the first
    // line.
    const size_t line = r.out.rfind('\n', at - 1) == std::string::npos ? 0 : r.out.rfind('\n', at - 1) + 1;
    std::string fields = r.out.substr(line, at - line);
    // Drops name, method, packed and expanded size, which leaves the ratio in front.
    for (int k = 0; k < 4; ++k) fields = fields.substr(fields.find('\t') + 1);
    got.push_back(fields.substr(0, fields.find('\t')));
  }
  // ASSERT, because the loop below uses the indexes of got for cases too.
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].shown) << i;
  EXPECT_NE(run({"list", "r.arc"}).out.find("  53%  "), std::string::npos);
}

TEST_F(Tool, NothingIsLeftAfterASignal) {
  // Enough distinct text to keep create busy for a while.
  std::string text;
  for (uint32_t i = 0, x = 1; text.size() < (6u << 20); ++i) {
    // A simple generator in wrapping 32-bit arithmetic: the numbers look random but are the same
    // in each run.
    x = x * 1103515245u + 12345u;
    text += "line " + std::to_string(i) + " " + std::to_string(x >> 8) + "\n";
  }
  file("big.txt", text);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // The signals' defaults, as a shell's foreground job has them.
      signal(SIGINT, SIG_DFL);
      // An ignored signal stays ignored across exec, so without these resets a test run started
      // with SIGINT or SIGHUP ignored would pass that on to the tool.
      signal(SIGHUP, SIG_DFL);
      execl(SFX86_TOOL, SFX86_TOOL, "create", "-j", "1", "--best", "-o", "out.sfx", "big.txt", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Once the hidden temporary is there, the signal.
    bool begun = false;
    // Waits up to about ten seconds. Sending the signal before the temporary file exists would
    // prove nothing about its removal.
    for (int i = 0; i < 2000 && !begun; ++i) {
      for (const auto& e : fs::directory_iterator(dir_)) begun |= e.path().filename().string().rfind(".out.sfx.", 0) == 0;
      if (!begun) usleep(5000);
    }
    EXPECT_TRUE(begun) << sig;
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    // The tool has to clean up and still end by the signal itself, so that a calling shell sees
    // the interruption.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
    // Neither the output nor its temporary file may remain. The next signal's round needs this
    // too, as a leftover would be taken for its own temporary.
    EXPECT_EQ(listing(), std::vector<std::string>{"big.txt"}) << sig;
  }
}

}  // namespace
