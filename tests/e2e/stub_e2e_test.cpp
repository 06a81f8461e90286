// The Linux stub run as a user runs it: a self-extracting file in a
// temporary directory, its files, dates, screen and exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "e2e_support.h"

using namespace e2e;

namespace {

// Starts the self-extracting program as a child process and compares what it leaves behind: exit
// status, console text, file contents and modification times. Sfx puts the program into a
// temporary directory of its own, and run() starts it there, so members land beside it unless an
// argument names another directory. Whatever a test wants to find in the way (an old file, a
// directory, a link, a FIFO) goes in through at() after the Sfx is made and before the program
// starts. The expected screen text is put together in the order of the members, so it checks their
// sequence too.
struct Sfx {
  // Has to stay in front of program: members are initialised in the order of declaration, and
  // program's initialiser reads dir.path.
  TempDir dir;
  std::string program;
  explicit Sfx(const std::string& archive) : program(dir.path + "/setup") {
    write_file(program, self_extracting(archive), true);
  }
  RunResult run(const std::vector<std::string>& args = {}, const std::string& input = "") const {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // The qualification is needed, because inside the struct a plain run would find this member
    // function. With the default empty input a question meets end of input at once.
    return e2e::run(argv, dir.path, input);
  }
  std::string at(const std::string& name) const { return dir.path + "/" + name; }
};

// The archive's date carries no time zone, so it is compared as local time. struct tm counts years
// from 1900 and months from 0: 1994 becomes 94 and July 6.
time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Lets mktime find out whether summer time applies; a fixed 0 would put a July time an hour off
  // in zones that have it.
  t.tm_isdst = -1;
  return mktime(&t);
}

// A missing file gives 0, so a date comparison fails instead of reading an unset st.
time_t modified(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

}  // namespace

TEST(StubEndToEnd, StoredMembersComeOutExactlyWithTheirDates) {
  Bytes hello = text("Hello, world!\r\n");
  Bytes big = random_bytes(300000, 1);
  arc::Entry dated = arc::make("BIG.BIN", as_string(big));
  // Seven bits of years since 1980, four of month, five of day: 14 << 9 is 7168, 7 << 5 is 224,
  // and with 23 that makes 7415, or 0x1CF7.
  dated.date = static_cast<uint16_t>(((1994 - 1980) << 9) | (7 << 5) | 23);
  // Seconds are kept halved in five bits, so 58 is stored as 29. An odd second would not come back
  // and the comparison below would fail.
  dated.time = static_cast<uint16_t>((13 << 11) | (45 << 5) | (58 / 2));
  Sfx sfx(arc::stored("HELLO.TXT", as_string(hello)) + arc::stored("EMPTY", "") + arc::entry(dated) + arc::END);

  RunResult r = sfx.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, finished_line("HELLO.TXT") + finished_line("EMPTY") + finished_line("BIG.BIN"));
  EXPECT_EQ(read_file(sfx.at("HELLO.TXT")), hello);
  EXPECT_EQ(read_file(sfx.at("EMPTY")), Bytes{});
  EXPECT_EQ(read_file(sfx.at("BIG.BIN")), big);
  EXPECT_EQ(modified(sfx.at("BIG.BIN")), local_time(1994, 7, 23, 13, 45, 58));
  // This member was not given a date, so it has the one that the archive builder puts in.
  EXPECT_EQ(modified(sfx.at("HELLO.TXT")), local_time(2025, 1, 1, 12, 0, 0));
}

TEST(StubEndToEnd, CrcMismatchDeletesTheFileAndGoesOn) {
  arc::Entry bad = arc::make("BAD.TXT", "damaged member");
  // Flipping one bit makes the stored CRC differ from the right one whatever the data is.
  bad.crc16 = arc::crc(bad.data) ^ 1;
  Sfx sfx(arc::entry(bad) + arc::stored("GOOD.TXT", "good") + arc::END);
  RunResult r = sfx.run();
  EXPECT_EQ(r.status, 1);
  // The bar is drawn shaded, backed over, drawn solid and backed over again before the message:
  // the mismatch shows after the whole bar, and the text starts where the bar began.
  EXPECT_EQ(r.out, screen("Expanding BAD.TXT " + std::string(10, '\xB0') + std::string(10, '\b') +
                          std::string(10, '\xDB') + std::string(10, '\b') +
                          "CRC mismatch, file damaged.\r\n") +
                       finished_line("GOOD.TXT"));
  EXPECT_FALSE(exists(sfx.at("BAD.TXT")));
  EXPECT_TRUE(exists(sfx.at("GOOD.TXT")));
}

// In "xY" the x is echoed but answers nothing, and the question waits for the next key. Empty
// input counts as No with nothing echoed. Declining is no error: the status stays 0.
TEST(StubEndToEnd, OverwriteQuestion) {
  struct Case {
    std::string keys;
    bool replaced;
    std::string echoed;
  } cases[] = {
      {"xY", true, "xY"}, {"y", true, "y"}, {"n", false, "n"}, {"N", false, "N"}, {"", false, ""},
  };
  for (const Case& c : cases) {
    Sfx sfx(arc::stored("README.TXT", "new") + arc::END);
    write_file(sfx.at("README.TXT"), text("old"));
    RunResult r = sfx.run({}, c.keys);
    EXPECT_EQ(r.status, 0) << c.keys;
    std::string question = "README.TXT exists.  Overwrite it? [Y/N]:" + c.echoed + "\r\n";
    // A declined member leaves just the question, with no "Expanding" line after it.
    EXPECT_EQ(r.out, c.replaced ? question + finished_line("README.TXT") : question) << c.keys;
    EXPECT_EQ(read_file(sfx.at("README.TXT")), text(c.replaced ? "new" : "old")) << c.keys;
  }
}

// Whether a name is taken is asked of the disk as it stands when the member
// comes: a file made earlier in the run counts, one deleted as damaged does
// not, and a directory is no file.
TEST(StubEndToEnd, NamesTakenDuringTheRun) {
  arc::Entry bad = arc::make("BAD.TXT", "damaged");
  bad.crc16 = static_cast<uint16_t>(arc::crc("damaged") ^ 1);
  Sfx sfx(arc::stored("TWICE.TXT", "first") + arc::stored("TWICE.TXT", "second") + arc::entry(bad) +
          arc::stored("BAD.TXT", "good") + arc::stored("SUB", "x") + arc::END);
  // A directory under a member's name brings no question; the open fails instead, which is the
  // last line expected below.
  ASSERT_EQ(mkdir(sfx.at("SUB").c_str(), 0755), 0);
  // One key is enough, since the second TWICE.TXT alone may ask. A question about BAD.TXT would
  // show up in the output.
  RunResult r = sfx.run({}, "n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, finished_line("TWICE.TXT") + "TWICE.TXT exists.  Overwrite it? [Y/N]:n\r\n" +
                       screen("Expanding BAD.TXT " + std::string(10, '\xB0') + std::string(10, '\b') +
                              std::string(10, '\xDB') + std::string(10, '\b') + "CRC mismatch, file damaged.\r\n") +
                       finished_line("BAD.TXT") + "Could not open SUB\r\n");
  EXPECT_EQ(read_file(sfx.at("TWICE.TXT")), text("first"));
  EXPECT_EQ(read_file(sfx.at("BAD.TXT")), text("good"));
}

TEST(StubEndToEnd, SwitchReplacesWithoutAsking) {
  for (const char* w : {"/W", "/w"}) {
    Sfx sfx(arc::stored("README.TXT", "new") + arc::END);
    write_file(sfx.at("README.TXT"), text("old"));
    // No input is given, so a question asked in spite of the switch would both show in the output
    // and leave the old file.
    RunResult r = sfx.run({w});
    EXPECT_EQ(r.out, finished_line("README.TXT")) << w;
    EXPECT_EQ(read_file(sfx.at("README.TXT")), text("new")) << w;
  }
}

TEST(StubEndToEnd, TargetDirectoryRelativeAndAbsolute) {
  // One program serves all three runs: each is sent to a different directory, so A.TXT is not in
  // the way of the next run.
  Sfx sfx(arc::stored("A.TXT", "a") + arc::END);
  ASSERT_EQ(mkdir(sfx.at("out").c_str(), 0755), 0);
  EXPECT_EQ(sfx.run({"out"}).status, 0);
  EXPECT_EQ(read_file(sfx.at("out/A.TXT")), text("a"));

  TempDir elsewhere;
  RunResult r = sfx.run({elsewhere.path});  // begins with a slash: a path, not a switch
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(elsewhere.path + "/A.TXT"), text("a"));

  RunResult missing = sfx.run({"nowhere"});
  EXPECT_EQ(missing.status, 1);  // nothing was written: a script must not take it for success
  // The message joins directory and member with a backslash, on Linux too.
  EXPECT_EQ(missing.out, "Could not open nowhere\\A.TXT\r\n");
}

TEST(StubEndToEnd, UnsafeNamesAreRefused) {
  TempDir outside;
  Sfx sfx(arc::stored("..", "x") + arc::stored("../EVIL", "x") + arc::stored("A\\B", "x") + arc::stored("C:X", "x") +
          arc::stored("CON.TXT", "x") + arc::stored("\x1b[2J", "x") + arc::stored("OK.TXT", "ok") + arc::END);
  RunResult r = sfx.run();
  EXPECT_EQ(r.status, 1);
  // Refused names get one line each and no bar. The escape byte of the sixth name is shown as a
  // question mark, so a name cannot send control sequences to the terminal.
  EXPECT_EQ(r.out,
            "Unsafe file name .., member skipped.\r\n"
            "Unsafe file name ../EVIL, member skipped.\r\n"
            "Unsafe file name A\\B, member skipped.\r\n"
            "Unsafe file name C:X, member skipped.\r\n"
            "Unsafe file name CON.TXT, member skipped.\r\n"
            "Unsafe file name ?[2J, member skipped.\r\n" +
                finished_line("OK.TXT"));
  EXPECT_FALSE(exists(sfx.dir.path + "/../EVIL"));
  EXPECT_FALSE(exists(sfx.at("CON.TXT")));
}

TEST(StubEndToEnd, PlantedLinkIsNeverFollowed) {
  TempDir outside;
  std::string sentinel = outside.path + "/sentinel";
  write_file(sentinel, text("keep"));
  Sfx sfx(arc::stored("LINK.TXT", "payload") + arc::END);
  ASSERT_EQ(symlink(sentinel.c_str(), sfx.at("LINK.TXT").c_str()), 0);
  // /W takes the question away, so the run gets as far as the open, which has to fail on the link
  // rather than write through it.
  RunResult r = sfx.run({"/W"});
  EXPECT_EQ(r.out, "Could not open LINK.TXT\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(sentinel), text("keep"));
}

// Written files are closed some at a time: with few descriptors allowed, all
// members still come out whole.
TEST(StubEndToEnd, ManyMembersWithFewDescriptors) {
  std::string members;
  std::vector<Bytes> contents;
  std::string screen_text;
  for (int i = 0; i < 60; ++i) {
    std::string name = "M" + std::to_string(i) + ".BIN";
    // Size and seed both follow i, so a member cut short or written under another's name is
    // noticed.
    contents.push_back(random_bytes(100 + static_cast<size_t>(i), static_cast<uint32_t>(i)));
    members += arc::stored(name, as_string(contents.back()));
    screen_text += finished_line(name);
  }
  Sfx sfx(members + arc::END);
  // The limit is set in the shell and inherited through exec, which also makes the status the
  // stub's own. Sixty members against twelve descriptors cannot all stay open.
  RunResult r = e2e::run({"/bin/sh", "-c", "ulimit -n 12 && exec ./setup"}, sfx.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, screen_text);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(read_file(sfx.at("M" + std::to_string(i) + ".BIN")), contents[static_cast<size_t>(i)]) << i;
}

TEST(StubEndToEnd, CommentsAndDamagedHeadersOnTheScreen) {
  // These records lie behind the end marker, yet the archive comment is expected first on the
  // screen and the second member's just before TWO.TXT.
  const std::string records =
      arc::comment(0, "\xC9\xCD\xBB Welcome") + arc::comment(2, "second member") + arc::LIST_END;
  const std::string first = arc::stored("ONE.TXT", "1");  // no end marker behind it
  // Four bytes of text and two of a header start make up the "Skipped 6 bytes." below.
  const std::string junk = "junk" + arc::header_start(0x33);
  Sfx sfx(first + junk + arc::stored("TWO.TXT", "2") + arc::entry(arc::make("OLD.ARC", "x", 5)) + arc::END + records);
  RunResult r = sfx.run();
  EXPECT_EQ(r.status, 1);  // damage and a member left out
  EXPECT_EQ(r.out, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Welcome\r\n" + finished_line("ONE.TXT") +
                       "Warning!  Encountered bad archive header!\r\nSkipped 6 bytes.\r\n"
                       "second member\r\n" +
                       finished_line("TWO.TXT") + "compression type 5 not supported.\r\n");
}

TEST(StubEndToEnd, TerminalShowsTheFinishedLine) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Sfx sfx(arc::stored("SCREEN.TXT", as_string(random_bytes(100000, 3))) + arc::END);
  std::string session = "sfx86-e2e-" + std::to_string(getpid());
  // The sleep keeps the pane alive after the program ends; without it there might be nothing left
  // to capture.
  std::string cmd = "tmux new-session -d -s " + session + " -x 80 -y 10 -c " + sfx.dir.path + " '" +
                    sfx.program + "; sleep 30'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string screen_text;
  // Polls for about five seconds and stops as soon as the line is there.
  for (int i = 0; i < 50; ++i) {
    usleep(100000);
    RunResult cap = e2e::run({"/usr/bin/tmux", "capture-pane", "-p", "-t", session}, "/");
    screen_text = cap.out;
    if (screen_text.find("Finished.") != std::string::npos) break;
  }
  system(("tmux kill-session -t " + session + " 2>/dev/null").c_str());
  // The pane drops trailing blanks: the line is the name and "Finished. " over the bar.
  EXPECT_NE(screen_text.find("Expanding SCREEN.TXT Finished.\n"), std::string::npos) << screen_text;
}

// A FIFO where a member goes keeps the stub waiting in the open: what it
// has shown is out by then, and a signal ends it as the signal would.
TEST(StubEndToEnd, ShownBeforeWaitingAndEndedByASignal) {
  Sfx sfx(arc::stored("A.TXT", "a") + arc::stored("PIPE", "p") + arc::END);
  ASSERT_EQ(mkfifo(sfx.at("PIPE").c_str(), 0600), 0);
  // Keeps the captured output out of the directory into which the members go.
  TempDir io;
  const std::string out = io.path + "/out";
  pid_t pid = fork();
  // The child leaves by _exit when something fails, so it does not run on into the parent's tests
  // and cleanup.
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    if (chdir(sfx.dir.path.c_str()) != 0) _exit(126);
    // /W is needed because PIPE already exists. Nobody reads the FIFO, so opening it for writing
    // blocks.
    execl(sfx.program.c_str(), sfx.program.c_str(), "/W", static_cast<char*>(nullptr));
    _exit(127);
  }
  const Bytes shown = text(finished_line("A.TXT"));
  Bytes seen;
  for (int i = 0; i < 100 && seen != shown; ++i) {
    usleep(50000);
    seen = read_file(out);
  }
  EXPECT_EQ(seen, shown);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // Being ended by the signal is required; catching it and exiting with some status would not
  // pass.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(read_file(out), shown);
}

TEST(StubEndToEnd, RealFullDiskLeavesNoPartialFile) {
  TempDir dir;
  std::string small = dir.path + "/small";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  // Mounting takes privileges that a normal user lacks; then the test is skipped.
  if (system(("mount -t tmpfs -o size=256k tmpfs '" + small + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  Sfx sfx(arc::stored("FITS.TXT", "fits") + arc::stored("HUGE.BIN", as_string(random_bytes(1 << 20, 8))) +
          arc::stored("NEXT.TXT", "never reached") + arc::END);
  RunResult r = sfx.run({small});
  // Both results are taken before umount, after which the files are gone. The checks wait until
  // the mount is out of the temporary directory.
  const bool partial = exists(small + "/HUGE.BIN");
  const Bytes fits = read_file(small + "/FITS.TXT");
  if (system(("umount '" + small + "'").c_str()) != 0) ADD_FAILURE() << "umount";
  EXPECT_FALSE(partial);
  EXPECT_EQ(fits, text("fits"));
  EXPECT_EQ(r.status, 7);
  EXPECT_NE(r.out.find("Disk full or write error\r\n"), std::string::npos) << r.out;
  // A full disk ends the run with its own status, so the following member must not even be
  // mentioned.
  EXPECT_EQ(r.out.find("NEXT.TXT"), std::string::npos) << r.out;
}
