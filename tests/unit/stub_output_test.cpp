// Output files: the overwrite question, creation, date and time, removal
// after a failure, and stored names that are not plain file names.
#include <functional>

#include "stub_fixture.h"

using namespace screen;

namespace {

// Checks what a run of the stub leaves on a simulated disk: which files are replaced, created,
// dated, deleted or refused, and what the console and exit status say about it. Each test prepares
// the disk and any keys, installs an archive built from arc entries, runs the stub with a command
// tail, and compares files, console text and status. Tests that loop over a table call SetUp() for
// each row, because GoogleTest itself calls it only once per test.
const std::string QUESTION = "A.TXT exists.  Overwrite it? [Y/N]:";

struct ExistingCase {
  const char* what;
  uint8_t attributes;
  const char* keys;
  const char* tail;
  std::string console;  // for member A
  bool replaced;
};

// A key that is neither y nor n is echoed and the question keeps waiting, so "xY" shows both
// letters and then replaces the file. When the keys run out the answer counts as no. With /W no
// question is printed. A read-only file survives both a yes and /W, because creating over it
// fails.
std::vector<ExistingCase> existing_cases() {
  const std::string could_not = "Could not open A.TXT\r\n";
  return {
      {"yes after another key", 0, "xY", "", QUESTION + "xY\r\n" + finished("A.TXT"), true},
      {"lower-case yes", 0, "y", "", QUESTION + "y\r\n" + finished("A.TXT"), true},
      {"no", 0, "n", "", QUESTION + "n\r\n", false},
      {"keys run out", 0, "q", "", QUESTION + "q\r\n", false},
      {"no keys at all", 0, "", "", QUESTION + "\r\n", false},
      {"/W", 0, "", "/W", finished("A.TXT"), true},
      {"/w with more letters", 0, "", "/wow", finished("A.TXT"), true},
      {"hidden", sim::HIDDEN, "Y", "", QUESTION + "Y\r\n" + finished("A.TXT"), true},
      {"system", sim::SYSTEM, "Y", "", QUESTION + "Y\r\n" + finished("A.TXT"), true},
      {"hidden, no", sim::HIDDEN | sim::SYSTEM, "N", "", QUESTION + "N\r\n", false},
      {"read-only, yes", sim::READ_ONLY, "Y", "", QUESTION + "Y\r\n" + could_not, false},
      {"read-only, /W", sim::READ_ONLY, "", "/W", could_not, false},
  };
}

TEST_F(StubTest, ExistingFileAndTheOverwriteQuestion) {
  for (const ExistingCase& c : existing_cases()) {
    SCOPED_TRACE(c.what);
    SetUp();
    sim::put_file("C:\\A.TXT", "old contents", c.attributes, 1, 2);
    sim::queue_keys(c.keys);
    install(arc::stored("A.TXT", "alpha") + arc::stored("B.TXT", "bravo") + arc::END);
    // A declined overwrite leaves the status alone; a file that could not be
    // replaced is a failure a script must see.
    const bool refused = c.console.find("Could not open") != std::string::npos;
    EXPECT_EQ(run(c.tail), refused ? 1 : 0);
    EXPECT_EQ(sim::console(), c.console + finished("B.TXT"));
    const sim::File a = sim::file("C:\\A.TXT");
    if (c.replaced) {
      EXPECT_EQ(a.bytes, "alpha");
      EXPECT_EQ(a.attributes, 0);
      EXPECT_EQ(a.date, arc::DATE);
      EXPECT_EQ(a.time, arc::TIME);
    } else {
      EXPECT_EQ(a.bytes, "old contents");
      EXPECT_EQ(a.attributes, c.attributes);
      EXPECT_EQ(a.date, 1);
    }
    EXPECT_EQ(contents("C:\\B.TXT"), "bravo");
  }
}

TEST_F(StubTest, QuestionShowsTheWholeOutputPath) {
  sim::add_directory("C:\\OUT");
  sim::put_file("C:\\OUT\\A.TXT", "old");
  sim::queue_keys("Y");
  install(arc::stored("A.TXT", "alpha") + arc::END);
  EXPECT_EQ(run("c:\\out"), 0);
  EXPECT_EQ(sim::console(), "c:\\out\\A.TXT exists.  Overwrite it? [Y/N]:Y\r\n" + finished("A.TXT"));
}

// No key is queued and no question is expected: the existence check passes over a directory, and
// it is the create call that fails. That costs only this member, so B.TXT still comes out.
TEST_F(StubTest, DirectoryOfTheNameIsNoFileAndCannotBeCreated) {
  sim::add_directory("C:\\A.TXT");
  install(arc::stored("A.TXT", "alpha") + arc::stored("B.TXT", "bravo") + arc::END);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), "Could not open A.TXT\r\n" + finished("B.TXT"));
  EXPECT_TRUE(sim::is_directory("C:\\A.TXT"));
}

// The error decides how far a failure reaches. Code 4 or a missing directory fails one member with
// status 1 and the next is tried; an invalid drive or code 32 sets 7 and ends the run, so its
// message appears only once.
TEST_F(StubTest, CreateFailures) {
  struct Case {
    const char* what;
    const char* tail;
    uint16_t injected;  // 0: none
    std::string console;
    uint8_t status;
    bool b_extracted;
  };
  const std::vector<Case> cases = {
      {"missing directory", "C:\\NOPE", 0,
       "Could not open C:\\NOPE\\A.TXT\r\nCould not open C:\\NOPE\\B.TXT\r\n", 1, false},
      {"invalid drive", "Q:", 0, "Invalid drive\r\n", 7, false},
      {"too many open files", "", 4, "Could not open A.TXT\r\n" + finished("B.TXT"), 1, true},
      {"sharing violation", "", 32, "Disk Error\r\n", 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.injected) sim::fail_call(sim::Service::Create, 1, c.injected);
    install(arc::stored("A.TXT", "alpha") + arc::stored("B.TXT", "bravo") + arc::END);
    EXPECT_EQ(run(c.tail), c.status);
    EXPECT_EQ(sim::console(), c.console);
    EXPECT_EQ(sim::exists("C:\\B.TXT"), c.b_extracted);
    EXPECT_FALSE(sim::exists("C:\\A.TXT"));
  }
}

TEST_F(StubTest, FilesCarryTheStoredDateAndTime) {
  arc::Entry a = arc::make("A.TXT", arc::filler(70000));  // more than one chunk and write
  a.date = 0x2A21;
  a.time = 0xBF7D;
  arc::Entry b = arc::make("B.TXT", "");
  b.date = 0;
  b.time = 0;
  install(arc::entry(a) + arc::entry(b) + arc::END);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim::file("C:\\A.TXT").date, 0x2A21);
  EXPECT_EQ(sim::file("C:\\A.TXT").time, 0xBF7D);
  EXPECT_EQ(sim::file("C:\\B.TXT").date, 0);
  EXPECT_EQ(sim::file("C:\\B.TXT").time, 0);
  EXPECT_EQ(sim::open_handles(), 2);  // only the stub's own two
}

TEST_F(StubTest, FailedMemberIsDeletedEvenAfterAnAgreedOverwrite) {
  sim::put_file("C:\\A.TXT", "precious");
  sim::queue_keys("y");
  arc::Entry a = arc::make("A.TXT", "alpha");
  // Only the header's CRC is wrong, so the failure shows after the file has been written. The old
  // contents are gone by then, and deleting the output leaves nothing under the name.
  a.crc16 = 0x1234;
  install(arc::entry(a) + arc::stored("B.TXT", "bravo") + arc::END);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), QUESTION + "y\r\n" + damaged("A.TXT") + finished("B.TXT"));
  EXPECT_FALSE(sim::exists("C:\\A.TXT"));
  EXPECT_EQ(sim::open_handles(), 2);
}

// Where a member is written beside the file it replaces (Linux, Windows), a
// member that fails leaves that file as it was, and a new member's partial
// output never shows under its name; DOS creates in place.
TEST_F(StubTest, FailedMemberKeepsTheFileItWasToReplaceWhenWrittenBeside) {
  struct Case {
    const char* what;
    std::function<void()> arm;
    uint8_t status;
    std::string screen;
  };
  arc::Entry damaged_a = arc::make("A.TXT", "alpha");
  damaged_a.crc16 = 0x1234;
  const std::string big = arc::filler(70000, 3);
  const std::vector<Case> cases = {
      {"CRC mismatch", [] {}, 1, damaged("A.TXT")},
      {"full disk", [] { sim::disk_full_after(1000); }, 7,
       expanding("A.TXT") + "Disk full or write error\r\n"},
  };
  for (const Case& c : cases) {
    for (bool beside : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (beside ? ", beside" : ", in place"));
      SetUp();
      sim::write_beside(beside);
      sim::put_file("C:\\A.TXT", "precious");
      c.arm();
      // Status 7 marks the disk-full row. It needs the 70,000-byte A.TXT to pass the 1,000-byte
      // limit; the CRC row uses the five-byte entry instead.
      const bool full = c.status == 7;
      install((full ? arc::stored("A.TXT", big) : arc::entry(damaged_a)) + arc::stored("NEW.TXT", big) + arc::END);
      EXPECT_EQ(run("/W"), c.status);
      EXPECT_EQ(sim::console().substr(0, c.screen.size()), c.screen);
      // Written in place, the failed output was the old file itself and is deleted; written
      // beside, only the partial copy goes.
      EXPECT_EQ(sim::exists("C:\\A.TXT"), beside);
      if (beside) {
        EXPECT_EQ(contents("C:\\A.TXT"), "precious");
      }
      // A full disk ends the run before NEW.TXT; after a CRC mismatch the run goes on and writes
      // it.
      EXPECT_EQ(sim::exists("C:\\NEW.TXT"), !full);
      EXPECT_EQ(sim::open_handles(), 2);
    }
  }
}

TEST_F(StubTest, CallersDiskTransferAreaIsRestored) {
  sim::put_file("C:\\B.TXT", "old", sim::HIDDEN);
  const std::string tail = "/W C:\\";
  install(arc::stored("A.TXT", "alpha") + arc::stored("B.TXT", "bravo") + arc::END);
  sim::set_command_tail(tail);
  // The stub is started directly instead of through run(), so that this area can be copied after
  // the tail is set and before the stub starts.
  const std::string psp_tail(reinterpret_cast<char*>(sim::arena(sim::PSP_SEGMENT, 0x80)), 0x80);
  state.archive_offset = STUB_SIZE;
  EXPECT_EQ(run_stub(state), 0);
  EXPECT_EQ(sim::current_dta(), sim::default_dta());
  // One search per member. The count is asserted first because the loop below would pass on an
  // empty list.
  ASSERT_EQ(sim::find_dtas().size(), 2u);
  for (dos::FarAddress dta : sim::find_dtas()) EXPECT_NE(dta, sim::default_dta());
  // The default area overlays the command tail; a search result written there would show.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sim::arena(sim::PSP_SEGMENT, 0x80)), 0x80), psp_tail);
}

// ---- Stored names that are not plain file names ----

struct UnsafeCase {
  std::string name;   // the 13 bytes of the name field (NUL-padded)
  std::string shown;
};

// A device name is refused in upper or lower case, with an extension, and with a space before the
// dot. The literal after \x1B is split because the B that follows would otherwise be read as
// another hex digit.
std::vector<UnsafeCase> unsafe_cases() {
  return {
      {"..\\EVIL.BAT", "..\\EVIL.BAT"},
      {"\\AUTOEXEC.BAT", "\\AUTOEXEC.BAT"},
      {"DIR/FILE", "DIR/FILE"},
      {"C:FILE", "C:FILE"},
      {"*.*", "*.*"},
      {"FILE?.TXT", "FILE?.TXT"},
      {std::string("A\x01\x1B" "B.TXT"), "A??B.TXT"},
      {std::string("A\x7F"), "A?"},
      {"", ""},
      {".", "."},
      {"..", ".."},
      {"ABCDEFGH.TXTX", "ABCDEFGH.TXTX"},  // all 13 bytes used: no NUL
      {"CON", "CON"},
      {"con.txt", "con.txt"},
      {"NUL", "NUL"},
      {"PRN.DAT", "PRN.DAT"},
      {"AUX", "AUX"},
      {"COM1", "COM1"},
      {"com4.x", "com4.x"},
      {"LPT1", "LPT1"},
      {"LPT3.DOC", "LPT3.DOC"},
      {"CLOCK$", "CLOCK$"},
      {"clock$.sys", "clock$.sys"},
      {"CON .TXT", "CON .TXT"},
  };
}

TEST_F(StubTest, UnsafeNamesAreSkipped) {
  for (const UnsafeCase& c : unsafe_cases()) {
    SCOPED_TRACE("name " + c.shown);
    SetUp();
    // Gives DIR/FILE a directory to land in, so that a stub that used the name would leave a file
    // behind.
    sim::add_directory("C:\\DIR");
    arc::Entry bad = arc::make(c.name, "payload");
    // Comment 2 must appear before B.TXT, which shows that a skipped member still counts in the
    // numbering.
    install(arc::entry(bad) + arc::stored("B.TXT", "bravo") + arc::END + arc::comment(1, "for 1") +
            arc::comment(2, "for 2"));
    const auto before = sim::listing();
    EXPECT_EQ(run("/W"), 1);
    EXPECT_EQ(sim::console(),
              "for 1\r\nUnsafe file name " + c.shown + ", member skipped.\r\nfor 2\r\n" + finished("B.TXT"));
    auto after = sim::listing();
    after.erase(std::find(after.begin(), after.end(), "C:\\B.TXT"));
    EXPECT_EQ(after, before);
    // Both calls belong to B.TXT: an unsafe name is turned down before any search or create is
    // made with it.
    EXPECT_EQ(sim::calls(sim::Service::Create), 1u);
    EXPECT_EQ(sim::calls(sim::Service::FindFirst), 1u);
  }
}

// These names only begin like refused ones or stop short of them: COM5 lies past COM4, LPT has no
// digit, CLOCK no dollar sign. Bytes 0x80 and 0xFF are accepted although 0x7F is not.
TEST_F(StubTest, NamesCloseToUnsafeOnesAreWritten) {
  const char* names[] = {"CONFIG.SYS", "NULL", "COM5", "LPT", "CON_", "CLOCK", "ABCDEFGH.TXT", "\x80\xFF.DAT",
                         "COMMAND.COM"};
  std::string archive;
  for (const char* n : names) archive += arc::stored(n, n);
  install(archive + arc::END);
  EXPECT_EQ(run(), 0);
  for (const char* n : names) EXPECT_EQ(contents(std::string("C:\\") + n), n) << n;
}

// The failed read sets status 7 in the pre-scan, but the members are still gone through. The
// skipped name alone would give 1, as in UnsafeNamesAreSkipped, and must leave the 7 standing.
TEST_F(StubTest, UnsafeNameRaisesButNeverLowersTheStatus) {
  install(arc::stored("CON", "x") + arc::END);
  sim::fail_call(sim::Service::Read, 3, 30);  // the pre-scan's record read
  EXPECT_EQ(run(), 7);
  EXPECT_EQ(sim::console(), "Disk Error\r\nUnsafe file name CON, member skipped.\r\n");
}

}  // namespace
