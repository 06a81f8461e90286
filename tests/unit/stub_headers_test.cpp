// The walk over entry headers: validation, resynchronisation after damage,
// the end marker, and the quiet pre-scan.
#include <functional>

#include "stub_fixture.h"

using namespace screen;

namespace {

const std::string A = arc::stored("A.TXT", "alpha");
const std::string B = arc::stored("B.TXT", "bravo");

TEST_F(StubTest, GoodArchiveExpandsEveryMemberQuietly) {
  install(A + B + arc::stored("C.TXT", "") + arc::END + arc::LIST_END);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim::console(), finished("A.TXT") + finished("B.TXT") + finished("C.TXT"));
  EXPECT_EQ(contents("C:\\A.TXT"), "alpha");
  EXPECT_EQ(contents("C:\\B.TXT"), "bravo");
  EXPECT_EQ(contents("C:\\C.TXT"), "");
}

struct DamageCase {
  const char* what;
  std::string damage;  // bytes standing where the second header is expected
  uint32_t skipped;
};

std::string bad_header(uint8_t method, uint32_t compressed, uint32_t expanded) {
  arc::Entry e = arc::make("BAD.TXT", arc::filler(10, 7), method);
  e.compressed_size = compressed;
  e.expanded_size = expanded;
  return arc::entry(e);
}

std::vector<DamageCase> damage_cases() {
  return {
      {"no marker", arc::filler(50), 50},
      {"method 12", bad_header(12, 10, 10), 39},
      {"method 255", bad_header(255, 10, 10), 39},
      {"compressed size 2^31", bad_header(2, 0x80000000u, 10), 39},
      {"compressed size 2^32-1", bad_header(2, 0xFFFFFFFFu, 10), 39},
      {"expanded size 30,081,024", bad_header(2, 10, 30081024), 39},
      {"expanded size 2^32-1", bad_header(2, 10, 0xFFFFFFFFu), 39},
      // Markers inside the damage whose 28 bytes fail the test are each tried.
      {"markers in the damage",
       "xx" + arc::header_start(12) + "yyyy" + arc::header_start(0xFF) + arc::filler(40) + std::string(1, ENTRY_MARKER),
       51},
      // A good header inside a rejected candidate's 28 bytes is still found.
      {"header inside a candidate", arc::header_start(12) + "abcde", 7},
      {"one byte", "x", 1},
  };
}

TEST_F(StubTest, DamageBeforeAHeaderIsSkippedAndCounted) {
  for (const DamageCase& c : damage_cases()) {
    SCOPED_TRACE(c.what);
    SetUp();
    install(A + c.damage + B + arc::END);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(sim::console(), finished("A.TXT") + BAD_HEADER + skipped(c.skipped) + finished("B.TXT"));
    EXPECT_EQ(contents("C:\\B.TXT"), "bravo");
    EXPECT_FALSE(sim::exists("C:\\BAD.TXT"));
  }
}

TEST_F(StubTest, HeaderLimitsThatStillPass) {
  // The largest sizes a header may carry, and methods recognised but not expanded.
  arc::Entry big = arc::make("BIG.TXT", "data");
  big.expanded_size = 30081023;
  std::string archive = arc::entry(big);
  for (uint8_t method : {1, 4, 5, 6, 7}) archive += arc::entry(arc::make("U.TXT", "xyz", method));
  install(archive + B + arc::END);
  EXPECT_EQ(run(), 1);
  std::string expected = expanding("BIG.TXT") + "Finished. \r\n";  // no cell for 4 of 30 MB
  for (int method : {1, 4, 5, 6, 7}) expected += "compression type " + std::to_string(method) + " not supported.\r\n";
  EXPECT_EQ(sim::console(), expected + finished("B.TXT"));
  EXPECT_FALSE(sim::exists("C:\\U.TXT"));
}

TEST_F(StubTest, EndMarkerMetInTheScanEndsTheArchive) {
  install(A + arc::filler(20) + arc::END + arc::LIST_END + B + arc::END);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), finished("A.TXT") + BAD_HEADER + skipped(20));
  EXPECT_FALSE(sim::exists("C:\\B.TXT"));
}

TEST_F(StubTest, EndMarkerIsTwoBytesWhateverFollows) {
  install(A + arc::END + arc::LIST_END + B);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim::console(), finished("A.TXT"));
  EXPECT_FALSE(sim::exists("C:\\B.TXT"));
}

TEST_F(StubTest, FirstHeaderIsTheEndMarker) {
  install(arc::END + arc::comment(0, "empty archive") + arc::LIST_END);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim::console(), "empty archive\r\n");
}

TEST_F(StubTest, ArchiveEndingWhereAHeaderIsExpected) {
  install(A + B);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), finished("A.TXT") + finished("B.TXT") + BAD_HEADER);
}

TEST_F(StubTest, ArchiveOffsetBeyondTheEndOfTheFile) {
  install(A + arc::END);
  set_archive_offset(STUB_SIZE + 1000);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), BAD_HEADER);
}

TEST_F(StubTest, ArchiveEndingInsideAHeader) {
  install(A + arc::header(arc::make("B.TXT", "bravo")).substr(0, 28));
  EXPECT_EQ(run(), 1);
  // The pre-scan looks for records behind the cut header's first byte and
  // warns about what it finds there.
  EXPECT_EQ(sim::console(), BAD_HEADER + finished("A.TXT") + BAD_HEADER);
}

TEST_F(StubTest, DamageWithNoHeaderBehindItEndsTheRun) {
  install(A + arc::header_start(13) + arc::filler(100) + arc::header_start(3));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), finished("A.TXT") + BAD_HEADER);
}

TEST_F(StubTest, PreScanWalksDamageQuietlyAndFindsTheRecordsBehindIt) {
  // The comment for entry 2 is found only if the pre-scan went through the
  // damage to the end marker; its messages come from the member loop alone.
  install(A + arc::filler(33) + B + arc::END + arc::comment(0, "archive") + arc::comment(2, "for B") +
          arc::LIST_END);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(),
            "archive\r\n" + finished("A.TXT") + BAD_HEADER + skipped(33) + "for B\r\n" + finished("B.TXT"));
}

TEST_F(StubTest, MemberSizeReachingPastTheEndEndsTheWalk) {
  arc::Entry a = arc::make("A.TXT", "alpha");
  a.compressed_size = 0x7FFFFFFF;  // the largest size a header may carry
  install(arc::entry(a));
  EXPECT_EQ(run(), 1);  // what is there matches the CRC
  EXPECT_EQ(sim::console(), finished("A.TXT") + BAD_HEADER);
  EXPECT_EQ(contents("C:\\A.TXT"), "alpha");

  SetUp();
  install(arc::entry(a) + arc::END);
  EXPECT_EQ(run(), 1);  // the end marker was read as data
  EXPECT_EQ(sim::console(), damaged("A.TXT") + BAD_HEADER);
  EXPECT_FALSE(sim::exists("C:\\A.TXT"));
}

TEST_F(StubTest, ReadErrorWhileReadingHeaders) {
  // Read calls on the file, both handles counted: pre-scan 1 A's header, 2
  // the damage, 3-6 the scan's single bytes, 7 B's marker, 8 the rest of B's
  // header, 9 the end marker, 10 the records; member loop 11 A's header, 12
  // A's data, 13 the damage, 14-17 the scan, 18 B's marker, 19 the rest.
  struct Case {
    const char* what;
    std::function<void()> arm;
    std::string console;
  };
  const std::string archive = A + arc::filler(5) + B + arc::END;
  const std::vector<Case> cases = {
      {"pre-scan, first header", [] { sim::read_error_at_call(SFX, 1, 30); },
       // The records are then looked for behind the failed header's first byte.
       "Disk Error\r\n" + BAD_HEADER + finished("A.TXT")},
      {"pre-scan and member loop, first header", [] { sim::read_error_at_offset(SFX, STUB_SIZE, 31, 2); },
       "Disk Error\r\n" + BAD_HEADER + "Disk Error\r\n"},
      {"member loop, a byte of the scan", [] { sim::read_error_at_call(SFX, 15, 100); },
       finished("A.TXT") + BAD_HEADER + "Disk read error\r\n"},
      {"member loop, a candidate's 28 bytes", [] { sim::read_error_at_call(SFX, 19, 15); },
       finished("A.TXT") + BAD_HEADER + "Invalid drive\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    install(archive);
    c.arm();
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(sim::console(), c.console);
    EXPECT_FALSE(sim::exists("C:\\B.TXT"));
  }
}

}  // namespace
