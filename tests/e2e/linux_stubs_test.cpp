// The Linux stubs as shipped: static programs that need no file of the
// system (they run in a root holding nothing but the self-extracting file),
// and the AArch64 stub under qemu-aarch64, byte for byte as the x86-64 one.
#include <gtest/gtest.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "stub_cases.h"

using namespace e2e;
using namespace stub_cases;

namespace {

const std::string AARCH64_STUB = SFX86_AARCH64_STUB;

struct Program {
  std::vector<std::string> prefix;  // what runs the program: nothing, chroot ROOT, qemu-aarch64
  std::string path;                 // the program's path as that sees it
};

std::string found(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    const std::string path = std::string(dir) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A table case's run: the self-extracting file T.EXE made with `stub` in a
// directory of its own holding the case's files beforehand.
struct CaseRun {
  TempDir dir;
  RunResult result;
};

void run_case(CaseRun& r, const Case& k, const std::string& stub, bool in_empty_root, const std::string& qemu = "") {
  make_tree(r.dir.path, k.before);
  write_file(r.dir.path + "/T.EXE", self_extracting_with(stub, k.archive, "T.EXE"), true);
  std::vector<std::string> argv;
  if (in_empty_root) {
    argv = {found("chroot"), r.dir.path, "/T.EXE"};
  } else if (!qemu.empty()) {
    argv = {qemu, r.dir.path + "/T.EXE"};
  } else {
    argv = {r.dir.path + "/T.EXE"};
  }
  argv.insert(argv.end(), k.args.begin(), k.args.end());
  r.result = run(argv, r.dir.path, k.keys);
}

time_t modified(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Same screen, status and files, those the stub wrote with the same times.
void expect_same(const CaseRun& got, const CaseRun& want, const Case& k) {
  EXPECT_EQ(got.result.out, want.result.out);
  EXPECT_EQ(got.result.err, want.result.err);
  EXPECT_EQ(got.result.status, want.result.status);
  EXPECT_EQ(want.result.status, k.status);
  Files got_files, want_files;
  list_tree(got.dir.path, "", "T.EXE", got_files);
  list_tree(want.dir.path, "", "T.EXE", want_files);
  EXPECT_EQ(got_files.size(), want_files.size());
  for (const auto& [name, data] : want_files) {
    auto it = got_files.find(name);
    if (it == got_files.end()) {
      ADD_FAILURE() << name << " missing";
      continue;
    }
    EXPECT_TRUE(it->second == data) << name << " differs";
    auto before = k.before.find(name);
    if (name.back() != '/' && (before == k.before.end() || before->second != data)) {
      EXPECT_EQ(modified(got.dir.path + "/" + name), modified(want.dir.path + "/" + name)) << name << ": time";
    }
  }
  for (const auto& [name, data] : k.expect) {
    auto it = want_files.find(name);
    EXPECT_TRUE(it != want_files.end() && it->second == data) << name << " not as expected";
  }
}

// Local times in a zone with summer time, given as a rule so that a root
// without zone files reads it too.
struct ZoneScope {
  ZoneScope() { setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1); }
  ~ZoneScope() { unsetenv("TZ"); }
};

uint16_t dos_date(int year, int month, int day) { return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day); }
uint16_t dos_time(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

struct DatedMember {
  const char* name;
  uint16_t date, time;
  time_t expected;  // -1: as the C library's mktime gives it
};

// Wall-clock times that show once, and the two that summer time makes
// ambiguous: the one its start skips and the one its end shows twice.
const DatedMember DATED[] = {
    {"WINTER.TXT", dos_date(2025, 1, 1), dos_time(12, 0, 0), -1},
    {"SUMMER.TXT", dos_date(2025, 7, 15), dos_time(23, 59, 58), -1},
    {"FIELDS.TXT", dos_date(2024, 2, 30), dos_time(25, 61, 58), -1},  // out of range, carried over
    {"SKIPPED.TXT", dos_date(2025, 3, 30), dos_time(2, 30, 0), 1743298200},  // read as 03:30 summer time
    {"TWICE.TXT", dos_date(2025, 10, 26), dos_time(2, 30, 0), 1761442200},   // the second, in standard time
};

Case dated_case() {
  Case k{"dates around the changes of summer time", "", {}, "", {}, 0, {}};
  for (const DatedMember& m : DATED) {
    arc::Entry e = arc::make(m.name, m.name);
    e.date = m.date;
    e.time = m.time;
    k.archive += arc::entry(e);
    k.expect[m.name] = text(m.name);
  }
  k.archive += arc::END;
  return k;
}

void expect_dates(const std::string& dir) {
  for (const DatedMember& m : DATED) {
    time_t want = m.expected;
    if (want == -1) {
      struct tm t = {};
      t.tm_year = 80 + (m.date >> 9);
      t.tm_mon = ((m.date >> 5) & 0x0F) - 1;
      t.tm_mday = m.date & 0x1F;
      t.tm_hour = m.time >> 11;
      t.tm_min = (m.time >> 5) & 0x3F;
      t.tm_sec = (m.time & 0x1F) * 2;
      t.tm_isdst = -1;
      want = mktime(&t);
    }
    EXPECT_EQ(modified(dir + "/" + m.name), want) << m.name;
  }
}

// What a program's ELF headers say it needs: a program interpreter, or a
// dynamic section (shared libraries, symbol versions).
struct ElfNeeds {
  bool elf = false, interpreter = false, dynamic = false;
};

ElfNeeds elf_needs(const Bytes& image) {
  ElfNeeds needs;
  Elf64_Ehdr header;
  if (image.size() < sizeof header) return needs;
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return needs;
  needs.elf = true;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program;
    const size_t at = header.e_phoff + i * header.e_phentsize;
    if (at + sizeof program > image.size()) break;
    std::memcpy(&program, image.data() + at, sizeof program);
    needs.interpreter |= program.p_type == PT_INTERP;
    needs.dynamic |= program.p_type == PT_DYNAMIC;
  }
  return needs;
}

constexpr size_t LARGEST_STUB = 157184;  // the Windows stub's size

}  // namespace

TEST(LinuxStubs, AreStaticAndSmall) {
  if (!SFX86_STUB_STATIC) GTEST_SKIP() << "this build's x86-64 stub is linked against the system's C library";
  std::vector<std::string> stubs = {SFX86_STUB};
  if (!AARCH64_STUB.empty()) stubs.push_back(AARCH64_STUB);
  for (const std::string& stub : stubs) {
    SCOPED_TRACE(stub);
    const Bytes image = read_file(stub);
    const ElfNeeds needs = elf_needs(image);
    EXPECT_TRUE(needs.elf);
    EXPECT_FALSE(needs.interpreter);
    EXPECT_FALSE(needs.dynamic);
    EXPECT_LE(image.size(), LARGEST_STUB);
  }
}

// The table of cases in a root that holds the self-extracting file alone (no
// /proc, no C library, no zone files), against the same runs outside it.
TEST(LinuxStubs, RunInAnEmptyRootAsOutside) {
  if (!SFX86_STUB_STATIC) GTEST_SKIP() << "this build's x86-64 stub is linked against the system's C library";
  if (geteuid() != 0) GTEST_SKIP() << "making an empty root needs root";
  if (found("chroot").empty()) GTEST_SKIP() << "chroot is not installed";
  ZoneScope zone;
  std::vector<Case> cases = make_cases();
  cases.push_back(dated_case());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    CaseRun inside, outside;
    run_case(inside, k, SFX86_STUB, true);
    run_case(outside, k, SFX86_STUB, false);
    expect_same(inside, outside, k);
  }
  CaseRun dated;
  run_case(dated, dated_case(), SFX86_STUB, true);
  expect_dates(dated.dir.path);
}

class Aarch64Stub : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AARCH64_STUB.empty()) GTEST_SKIP() << "the AArch64 stub is not built (musl for AArch64 missing)";
    qemu = found("qemu-aarch64");
    if (qemu.empty()) GTEST_SKIP() << "qemu-aarch64 is not installed (Debian package qemu-user)";
  }
  std::string qemu;
};

TEST_F(Aarch64Stub, TheTableOfCasesAsTheX86Stub) {
  ZoneScope zone;
  std::vector<Case> cases = make_cases();
  cases.push_back(dated_case());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    CaseRun arm, x86;
    run_case(arm, k, AARCH64_STUB, false, qemu);
    run_case(x86, k, SFX86_STUB, false);
    expect_same(arm, x86, k);
  }
}

// Made by the tool with --stub linux-aarch64, read back by list and test,
// expanded under qemu as the same archive behind the x86-64 stub expands.
TEST_F(Aarch64Stub, CreateMakesAFileThatExpandsUnderQemu) {
  TempDir in, arm, x86;
  const Bytes hello = text("hello from AArch64\n"), data = stub_cases::sample_text(200000);
  write_file(in.path + "/hello.txt", hello);
  write_file(in.path + "/data.txt", data);
  for (const char* stub : {"linux-aarch64", "linux-x86_64"}) {
    RunResult c = run({SFX86_TOOL, "create", "-q", "--stub", stub, "-o", in.path + "/" + stub, in.path + "/hello.txt",
                       in.path + "/data.txt"},
                      in.path);
    ASSERT_EQ(c.status, 0) << c.err;
  }
  const std::string setup = in.path + "/linux-aarch64";
  EXPECT_FALSE(elf_needs(read_file(setup)).interpreter);
  RunResult listed = run({SFX86_TOOL, "list", setup}, in.path);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("DATA.TXT"), std::string::npos) << listed.out;
  RunResult tested = run({SFX86_TOOL, "test", setup}, in.path);
  EXPECT_EQ(tested.status, 0) << tested.err;
  RunResult a = run({qemu, setup}, arm.path);
  RunResult b = run({in.path + "/linux-x86_64"}, x86.path);
  EXPECT_EQ(a.status, 0) << a.out;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(read_file(arm.path + "/HELLO.TXT"), hello);
  EXPECT_EQ(read_file(arm.path + "/DATA.TXT"), data);
}
