// sfx86 create as a Linux user meets it: the same archive whatever the
// number of workers, quiet when asked, progress on a terminal only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e_support.h"

using namespace e2e;

namespace {

// A few members of varied sizes and kinds, and names that need mapping.
void make_inputs(const std::string& parent) {
  const std::string dir = parent + "/in";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  write_file(dir + "/readme.txt", text("read me\n"));
  write_file(dir + "/Long Name With Spaces.txt", random_bytes(70000, 1));
  write_file(dir + "/long name with spaces 2.txt", text(std::string(5000, 'a')));
  for (int i = 0; i < 12; ++i) {
    std::string words;
    for (int w = 0; w < 400 + i * 50; ++w) words += "word" + std::to_string((w * 7919 + i) % 997) + " ";
    write_file(dir + "/part" + std::to_string(i) + ".txt", text(words));
  }
}

TEST(ToolCreate, SameArchiveForAnyNumberOfWorkers) {
  TempDir dir;
  make_inputs(dir.path);
  RunResult one = run({SFX86_TOOL, "create", "--stub", "none", "-j", "1", "-o", "one.arc", "in"}, dir.path);
  ASSERT_EQ(one.status, 0) << one.err;
  RunResult two = run({SFX86_TOOL, "create", "--stub", "none", "-j", "2", "-o", "two.arc", "in"}, dir.path);
  ASSERT_EQ(two.status, 0) << two.err;
  RunResult many = run({"/usr/bin/taskset", "-c", "0", SFX86_TOOL, "create", "--stub", "none", "-o", "cpu0.arc", "in"},
                       dir.path);
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(read_file(dir.path + "/one.arc"), read_file(dir.path + "/two.arc"));
  EXPECT_EQ(read_file(dir.path + "/one.arc"), read_file(dir.path + "/cpu0.arc"));
  EXPECT_EQ(one.err, two.err);  // the same mapping lines, in the same order
  EXPECT_EQ(run({SFX86_TOOL, "test", "one.arc"}, dir.path).status, 0);
}

TEST(ToolCreate, QuietPrintsNothingAndAPipeGetsNoProgress) {
  TempDir dir;
  make_inputs(dir.path);
  RunResult loud = run({SFX86_TOOL, "create", "-o", "loud", "in"}, dir.path);
  ASSERT_EQ(loud.status, 0);
  // Piped stderr: the mapping lines, and no progress line.
  EXPECT_NE(loud.err.find("stored as LONG_N~1.TXT"), std::string::npos) << loud.err;
  EXPECT_EQ(loud.err.find('\r'), std::string::npos) << loud.err;
  EXPECT_EQ(loud.err.find("MB"), std::string::npos) << loud.err;
  RunResult quiet = run({SFX86_TOOL, "create", "-q", "-o", "quiet", "in"}, dir.path);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

TEST(ToolCreate, TerminalShowsProgress) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  make_inputs(dir.path);
  const std::string session = "sfx86-create-" + std::to_string(getpid());
  const std::string cmd = "tmux new-session -d -s " + session + " -x 100 -y 10 -c " + dir.path + " '" +
                          SFX86_TOOL + " create -o out in 2>&1 | tail -n 0; " + SFX86_TOOL +
                          " create -o out2 in; sleep 30'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string screen_text;
  for (int i = 0; i < 100; ++i) {
    usleep(100000);
    screen_text = run({"/usr/bin/tmux", "capture-pane", "-p", "-t", session}, "/").out;
    // Until the last state: "[15/15]" shows first with the last member's name.
    if (screen_text.find("[15/15] done") != std::string::npos) break;
  }
  system(("tmux kill-session -t " + session + " 2>/dev/null").c_str());
  // The last state of the line stays: every member done, the total and the rate.
  EXPECT_NE(screen_text.find("[15/15] done"), std::string::npos) << screen_text;
  EXPECT_NE(screen_text.find(" MB of "), std::string::npos) << screen_text;
}

}  // namespace
