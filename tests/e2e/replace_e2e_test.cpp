// A member is written beside the file it replaces and takes its name only
// once whole: whatever goes wrong (a damaged member, a full disk, a signal),
// the file the user had stays as it was and nothing partial is left.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "e2e_support.h"
#include "stub_cases.h"

using namespace e2e;

namespace {

// Every name in dir but the program's, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && n != "setup") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes the process has written so far, files and console alike.
uint64_t written_by(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (f == nullptr) return 0;
  char line[128];
  unsigned long long bytes = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "wchar: %llu", &bytes) == 1) break;
  std::fclose(f);
  return bytes;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string damaged_member(const std::string& name, const std::string& data) {
  arc::Entry e = arc::make(name, data);
  e.crc16 = static_cast<uint16_t>(arc::crc(data) ^ 1);
  return arc::entry(e);
}

}  // namespace

TEST(Replace, AFailedMemberLeavesTheFileItWasToReplace) {
  struct Case {
    const char* what;
    std::string member;
    std::vector<std::string> args;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"CRC mismatch, /W", damaged_member("A.TXT", "new and damaged"), {"/W"}, ""},
      {"CRC mismatch, overwrite agreed", damaged_member("A.TXT", "new and damaged"), {}, "y"},
      {"method-8 stream that cannot be used", arc::entry(arc::packed("A.TXT", "new", LzwRle, "\x0E" "abc")),
       {"/W"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.path + "/setup", self_extracting(c.member + arc::stored("B.TXT", "b") + arc::END), true);
    write_file(dir.path + "/A.TXT", text("precious"));
    ASSERT_EQ(chmod((dir.path + "/A.TXT").c_str(), 0640), 0);
    std::vector<std::string> argv = {dir.path + "/setup"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = run(argv, dir.path, c.keys);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(read_file(dir.path + "/A.TXT"), text("precious"));
    EXPECT_EQ(mode_of(dir.path + "/A.TXT"), 0640u);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  }
}

TEST(Replace, AReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  write_file(dir.path + "/setup", self_extracting(arc::stored("A.TXT", "new") + arc::END), true);
  write_file(dir.path + "/A.TXT", text("old"));
  ASSERT_EQ(chmod((dir.path + "/A.TXT").c_str(), 0750), 0);
  const RunResult r = run({dir.path + "/setup", "/W"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, finished_line("A.TXT"));
  EXPECT_EQ(read_file(dir.path + "/A.TXT"), text("new"));
  EXPECT_EQ(mode_of(dir.path + "/A.TXT"), 0750u);
}

// A small tmpfs: the replacement needs room while the old file still
// exists, and when there is none the old file is what remains.
TEST(Replace, AFullDiskKeepsTheOldFile) {
  TempDir dir;
  const std::string disk = dir.path + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};

  const Bytes big = random_bytes(400000, 5);
  write_file(dir.path + "/setup", self_extracting(arc::stored("BIG.BIN", as_string(big)) + arc::END), true);
  write_file(disk + "/BIG.BIN", text("precious"));
  RunResult r = run({dir.path + "/setup", "/W"}, disk);
  EXPECT_EQ(r.status, 7) << r.out;
  EXPECT_NE(r.out.find("Disk full or write error\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(disk + "/BIG.BIN"), text("precious"));
  EXPECT_EQ(names_in(disk), std::vector<std::string>{"BIG.BIN"});

  // A new member: nothing of it is left.
  ASSERT_EQ(unlink((disk + "/BIG.BIN").c_str()), 0);
  r = run({dir.path + "/setup"}, disk);
  EXPECT_EQ(r.status, 7) << r.out;
  EXPECT_EQ(names_in(disk), std::vector<std::string>{});
}

// A signal in the middle of a large member: the file the member was to
// replace is intact and nothing else is there; with no old file, nothing at
// all. SIGKILL cannot be caught: it may leave the temporary, whose name says
// whose it is.
TEST(Replace, ASignalInTheMiddleOfAMemberLeavesNothingPartial) {
  const std::string data = as_string(stub_cases::sample_text(6000000));
  const Bytes program = self_extracting(arc::entry(arc::packed("BIG.TXT", data, LzwRle, arc::encode(LzwRle, data))) +
                                        arc::stored("AFTER.TXT", "x") + arc::END);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    for (bool old_file : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (old_file ? ", over an old file" : ", a new file"));
      bool caught = false;
      for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        TempDir dir;
        write_file(dir.path + "/setup", program, true);
        if (old_file) write_file(dir.path + "/BIG.TXT", text("precious"));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          if (chdir(dir.path.c_str()) != 0) _exit(126);
          const int null = open("/dev/null", O_RDWR);
          dup2(null, 0);
          dup2(null, 1);
          execl((dir.path + "/setup").c_str(), "setup", "/W", static_cast<char*>(nullptr));
          _exit(127);
        }
        // Once the member's data is being written (and it has not taken its
        // name), the stub is stopped, and the signal is sent only if that
        // is still so.
        const std::string target = dir.path + "/BIG.TXT";
        auto in_the_middle = [&] {
          return written_by(child) > 200000 && read_file(target) == (old_file ? text("precious") : Bytes{});
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!caught && std::chrono::steady_clock::now() < deadline) {
          if (in_the_middle()) {
            kill(child, SIGSTOP);
            caught = in_the_middle();
            if (caught) kill(child, sig);
            kill(child, SIGCONT);
            break;
          }
          int status;
          if (waitpid(child, &status, WNOHANG) == child) break;  // done before it could be caught
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        int status = 0;
        if (!caught) {
          kill(child, SIGKILL);
          waitpid(child, &status, 0);  // reaped already if it ended: no harm
          continue;
        }
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        if (old_file) {
          EXPECT_EQ(read_file(dir.path + "/BIG.TXT"), text("precious"));
        }
        std::vector<std::string> left = names_in(dir.path);
        if (sig == SIGKILL) {
          left.erase(std::remove_if(left.begin(), left.end(),
                                    [](const std::string& n) { return n.rfind(".BIG.TXT.sfx86-", 0) == 0; }),
                     left.end());
        }
        EXPECT_EQ(left, old_file ? std::vector<std::string>{"BIG.TXT"} : std::vector<std::string>{});
      }
      EXPECT_TRUE(caught) << "the stub was never caught in the middle of the member";
    }
  }
}
