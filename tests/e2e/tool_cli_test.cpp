// The sfx86 command end to end: archives it writes, byte for byte; the stub
// configuration it fills in; listings; and the inputs it refuses.
#include <fcntl.h>
#include <sys/stat.h>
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
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_builder.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

// 2021-03-04 05:06:08 UTC; the tool runs with TZ=UTC.
constexpr time_t STAMP = 1614834368;
constexpr uint16_t STAMP_DATE = (41 << 9) | (3 << 5) | 4;
constexpr uint16_t STAMP_TIME = (5 << 11) | (6 << 5) | 4;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::string& b) {
  std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

// A member of the sample with the fixed time stamp and the CRC the tool must write.
arc::Entry stamped(const std::string& name, const std::string& data, uint16_t crc16) {
  arc::Entry e = arc::make(name, data);
  e.date = STAMP_DATE;
  e.time = STAMP_TIME;
  e.crc16 = crc16;
  return e;
}

// The sample's members as the tool writes them.
std::vector<arc::Entry> sample_members() {
  arc::Entry old = stamped("OLD.DAT", "x", 0x2200);
  old.date = (1 << 5) | 1;  // older than 1980: 1980-01-01 00:00:00
  old.time = 0;
  return {stamped("HELLO.TXT", "Hello, world!\n", 0xF09B), stamped("EMPTY", "", 0), old};
}

// A stub as far as the tool cares: some bytes around one configuration block.
std::string fake_stub() {
  std::string stub = "MZ";
  for (int i = 0; i < 100; ++i) stub.push_back(static_cast<char>(i * 7));
  return stub + arc::configuration_block() + "code after the block";
}

std::string own_name(const StubConfiguration& c) {
  return std::string(c.own_file_name, strnlen(c.own_file_name, sizeof c.own_file_name));
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sfx86-tool-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // A file with the fixed time stamp.
  void file(const std::string& name, const std::string& content, time_t when = STAMP) {
    fs::create_directories(path(name).parent_path());
    std::ofstream(path(name), std::ios::binary) << content;
    timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(path(name).c_str(), tv), 0);
  }

  // Runs sfx86 in the test directory with TZ=UTC.
  Result run(const std::vector<std::string>& args) const { return run_in(dir_, SFX86_TOOL, args); }

  Result run_in(const fs::path& cwd, const std::string& program,
                const std::vector<std::string>& args) const {
    Result r;
    fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      setenv("TZ", "UTC", 1);
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // Names of the files in the test directory, temporary ones included.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Three members: text, an empty file, and a file older than 1980.
  std::string make_sample(const std::string& out = "sample.arc") {
    file("hello.txt", "Hello, world!\n");
    file("empty", "");
    file("old.dat", "x", 0);
    Result r = run({"create", "-o", out, "--stub", "none", "hello.txt", "empty", "old.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    return slurp(path(out));
  }

  fs::path dir_;
};

TEST_F(Tool, CreateWritesHeadersDataAndEndMarker) {
  std::string want;
  for (const arc::Entry& e : sample_members()) want += arc::entry(e);
  EXPECT_EQ(make_sample(), want + arc::END);
}

TEST_F(Tool, WrapFillsTheStubConfiguration) {
  const std::string archive = make_sample();
  write_bytes(path("stub.bin"), fake_stub());
  const size_t stub_size = fake_stub().size();
  const size_t config = arc::find_configuration(fake_stub());
  struct Case {
    std::string out, own_name;
  };
  const Case cases[] = {
      {"setup.exe", "SETUP.EXE"},          {"My Setup.exe", "MY_SETUP.EXE"},
      {"installer.program", "INSTALLE.PRO"}, {"a.b.tar", "A_B.TAR"},
      {"noext", "NOEXT"},                  {"con.exe", "_ON.EXE"},
  };
  for (const Case& c : cases) {
    Result r = run({"wrap", "sample.arc", "-o", c.out, "--stub", "stub.bin"});
    ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
    std::string want = fake_stub();
    // environment_segment stays 0
    want.replace(config, sizeof(StubConfiguration), arc::configuration(static_cast<uint32_t>(stub_size), c.own_name));
    EXPECT_EQ(slurp(path(c.out)), want + archive) << c.out;
    EXPECT_NE(fs::status(path(c.out)).permissions() & fs::perms::owner_exec, fs::perms::none)
        << c.out;
  }
  // create with the same stub gives the same file as wrap.
  Result r = run({"create", "-o", "setup2.exe", "--stub", "stub.bin", "hello.txt", "empty",
                  "old.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string wrapped = slurp(path("setup.exe")), created = slurp(path("setup2.exe"));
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
      args.push_back(cmd == "wrap" ? "sample.arc" : "hello.txt");
      Result r = run(args);
      EXPECT_EQ(r.status, 1) << cmd << " " << stub;
      EXPECT_NE(r.err.find(std::string("sfx86: ") + stub + ": "), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(path("out.exe")));
    }
  }
  // wrap takes only an archive.
  Result r = run({"wrap", "hello.txt", "-o", "out.exe", "--stub", "two.bin"});
  EXPECT_EQ(r.status, 1);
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
  ASSERT_GT(got.size(), stub.size());
  const StubConfiguration written = arc::configuration_at(got, config);
  const uint32_t offset = get_u32(written.archive_offset);
  EXPECT_EQ(offset, stub.size());
  EXPECT_EQ(own_name(written), "SFX");
  EXPECT_EQ(static_cast<uint8_t>(got[offset]), ENTRY_MARKER);

  // And the stub finds the archive and expands it.
  fs::create_directories(path("run"));
  Result x = run_in(path("run"), path("sfx").string(), {});
  EXPECT_EQ(x.status, 0) << x.out << x.err;
  EXPECT_EQ(slurp(path("run/A.TXT")), "abc");
}

TEST_F(Tool, ListShowsMembersOfArchivesAndSelfExtractingFiles) {
  const std::string archive = make_sample();
  Result r = run({"list", "sample.arc"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Name          Method            Packed    Expanded  Ratio  Date        Time      CRC\n"
            "HELLO.TXT     stored                14          14     0%  2021-03-04  05:06:08  F09B\n"
            "EMPTY         stored                 0           0      -  2021-03-04  05:06:08  0000\n"
            "OLD.DAT       stored                 1           1     0%  1980-01-01  00:00:00  2200\n"
            "3 members                           15          15     0%\n");
  EXPECT_EQ(r.err, "");

  const std::string tsv =
      "HELLO.TXT\t2\t14\t14\t0\t2021-03-04\t05:06:08\tF09B\n"
      "EMPTY\t2\t0\t0\t-\t2021-03-04\t05:06:08\t0000\n"
      "OLD.DAT\t2\t1\t1\t0\t1980-01-01\t00:00:00\t2200\n";
  // Behind a stub that points at it; behind bytes with no configuration
  // (found by scanning, past decoy markers); and bare.
  write_bytes(path("stub.bin"), fake_stub());
  ASSERT_EQ(run({"wrap", "sample.arc", "-o", "sfx.exe", "--stub", "stub.bin"}).status, 0);
  write_bytes(path("junk.exe"), "MZ" + arc::header_start(Stored) + "A" + arc::END + "\t\t" + archive);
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
  bad[arc::entry(sample_members()[0]).size()] = 0x00;
  write_bytes(path("bad.arc"), bad);
  Result r = run({"list", "--tsv", "bad.arc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "HELLO.TXT\t2\t14\t14\t0\t2021-03-04\t05:06:08\tF09B\n"
            "OLD.DAT\t2\t1\t1\t0\t1980-01-01\t00:00:00\t2200\n");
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
    EXPECT_EQ(r.err, "sfx86: " + c.name + ": stored as " + c.stored + "\n");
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
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    want += upper + "\t2\t0\t0\t-\t2021-03-04\t05:06:08\t0000\n";
  }
  Result r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run({"list", "--tsv", "out.arc"}).out, want);

  // Inputs that would be stored under one name never overwrite each other.
  file("one/readme.txt", "1");
  file("two/README.TXT", "2");
  file("three/readme.txt", "3");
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
    firsts += names.substr(pos, names.find('\t', pos) - pos) + " ";
    pos = names.find('\n', pos) + 1;
  }
  EXPECT_EQ(firsts, "TOP.TXT A.TXT B.TXT C ");

  fs::create_directories(path("pkg/sub"));
  r = run({"create", "-o", "deep.arc", "--stub", "none", "pkg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sfx86: pkg/sub: is a subdirectory; only the files directly inside pkg can be added\n");
  EXPECT_FALSE(fs::exists(path("deep.arc")));
}

TEST_F(Tool, FailureLeavesAnExistingOutputUntouched) {
  file("here.txt", "here");
  file("out.arc", "previous contents");
  std::vector<std::string> before = listing();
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
  EXPECT_FALSE(fs::exists(path("big.arc")));
}

TEST_F(Tool, ForcedMethodIsUsedOrReportedUnavailable) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "the quick brown fox " + std::to_string(i % 7) + "\n";
  file("text.txt", text);
  struct Case {
    std::string method;
    std::string stream;
  };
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
      EXPECT_EQ(l.out.substr(0, l.out.find('\t', 9)), "TEXT.TXT\t" + c.method);
      EXPECT_EQ(slurp(path("m.arc")).size(), ENTRY_HEADER_SIZE + c.stream.size() + END_MARKER_SIZE) << c.method;
      fs::remove(path("m.arc"));
    }
  }
  // Forced or not, an empty file is stored.
  file("none.txt", "");
  Result r = run({"create", "-o", "e.arc", "--stub", "none", "-m", "11", "none.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(path("e.arc")), arc::entry(stamped("NONE.TXT", "", 0)) + arc::END);
}

TEST_F(Tool, UsageErrorsAndVersion) {
  file("f.txt", "f");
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

}  // namespace
