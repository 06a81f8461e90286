// The expansion pipeline: chunks, the progress bar, the CRC check, read and
// write failures, and the method-8 first byte.
#include <functional>
#include <iterator>

#include "stub_fixture.h"

using namespace screen;

namespace {

// Follows member data from the archive through the input buffer to the output file, and checks
// chunk counts, bar length, CRC result and whether a fault ends the member or the whole run. The
// free memory set before a run fixes the buffer size; 3,392 paragraphs give 1,024-byte chunks, on
// which the expected call numbers and bar cells rest. Faults are armed by read call number, file
// offset or bytes written, so those tests also depend on the order of pre-scan, header and data
// reads.
TEST_F(StubTest, StoredMembersComeOutTheSameWithAnyBufferSizes) {
  // Free memory at start -> InputBuffer: 32,000 -> 65,024 bytes, 4,096 ->
  // 6,656, 3,392 -> 1,024.
  const size_t sizes[] = {0, 1, 1023, 1024, 1025, 6656, 65024, 65025, 140000};
  std::string archive;
  for (size_t i = 0; i < std::size(sizes); ++i)
    archive += arc::stored("M" + std::to_string(i), arc::filler(sizes[i], static_cast<uint8_t>(i)));
  archive += arc::END;
  std::string console;
  for (size_t i = 0; i < std::size(sizes); ++i) console += finished("M" + std::to_string(i));

  for (uint16_t free : {32000, 4096, 3392}) {
    SCOPED_TRACE(free);
    SetUp();
    sim::set_free_paragraphs(free);
    install(archive);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sim::console(), console);
    for (size_t i = 0; i < std::size(sizes); ++i)
      EXPECT_EQ(contents("C:\\M" + std::to_string(i)), arc::filler(sizes[i], static_cast<uint8_t>(i))) << i;
  }
}

TEST_F(StubTest, StoredMemberIsReadInChunksOfTheInputBuffer) {
  sim::set_free_paragraphs(3392);  // InputBuffer of 1,024 bytes
  install(arc::stored("A", arc::filler(3000)) + arc::END);
  EXPECT_EQ(run(), 0);
  // Pre-scan: two headers and the records; loop: the header, three chunks
  // (1,024, 1,024 and 952), then the end marker.
  EXPECT_EQ(sim::calls(sim::Service::Read), 3u + 1 + 3 + 1);
  EXPECT_EQ(sim::calls(sim::Service::Write), 3u);
}

TEST_F(StubTest, ShortReadsAreNoError) {
  sim::set_free_paragraphs(3392);
  const std::string data = arc::filler(3000);
  const uint32_t at = STUB_SIZE + ENTRY_HEADER_SIZE;  // the member's first data byte
  // Cuts fall after the first byte, one byte short of a full chunk, inside the second chunk and
  // before the last byte. A read that returns less than asked must not be taken for the end of the
  // data.
  for (uint32_t cut : {1u, 10u, 1023u, 1500u, 2999u}) {
    SCOPED_TRACE(cut);
    SetUp();
    sim::set_free_paragraphs(3392);
    install(arc::stored("A", data) + arc::stored("B", "bravo") + arc::END);
    sim::short_read_at_offset(SFX, at + cut);
    sim::short_read_at_offset(SFX, at + cut + 1);  // and a read of one byte behind it
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(contents("C:\\A"), data);
    EXPECT_EQ(contents("C:\\B"), "bravo");
    EXPECT_EQ(sim::console(), finished("A") + finished("B"));
  }
}

TEST_F(StubTest, ProgressBarFollowsTheExpandedSize) {
  struct Case {
    const char* what;
    uint32_t data;
    uint32_t expanded;
    // Ten times the data size over the announced size, rounded down and held at ten: 2,500 of
    // 10,000 gives 2. An announced size of 0 fills the bar. In the last row, sizes cut to 16 bits
    // would be 34,464 and 16,960 and would fill the bar instead of drawing 1.
    int drawn;
  };
  const Case cases[] = {
      {"empty member", 0, 0, 10},
      {"expanded size 0", 700, 0, 10},
      {"more than announced", 3000, 1000, 10},
      {"less than announced", 2500, 10000, 2},
      {"a third", 1024, 3072, 3},
      {"sizes above 16 bits", 100000, 1000000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    sim::set_free_paragraphs(3392);  // 1,024-byte chunks
    arc::Entry e = arc::make("A", arc::filler(c.data));
    // The announced size steers only the bar; a wrong one is no error, and the data is written in
    // full.
    e.expanded_size = c.expanded;
    install(arc::entry(e) + arc::END);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sim::console(), finished("A", c.drawn));
    EXPECT_EQ(contents("C:\\A").size(), c.data);
  }
}

TEST_F(StubTest, CrcMismatchDeletesTheFileAndGoesOn) {
  arc::Entry a = arc::make("A.TXT", "alpha");
  // Flipping one bit guarantees a mismatch whatever the CRC of the data is.
  a.crc16 = static_cast<uint16_t>(arc::crc("alpha") ^ 1);
  arc::Entry empty = arc::make("E.TXT", "");
  empty.crc16 = 1;  // an empty member passes only with CRC 0
  install(arc::entry(a) + arc::entry(empty) + arc::stored("B.TXT", "bravo") + arc::END);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), damaged("A.TXT") + damaged("E.TXT") + finished("B.TXT"));
  EXPECT_FALSE(sim::exists("C:\\A.TXT"));
  EXPECT_FALSE(sim::exists("C:\\E.TXT"));
  EXPECT_EQ(contents("C:\\B.TXT"), "bravo");
}

TEST_F(StubTest, FailuresWhileExpandingEndTheRunAndLeaveNoFile) {
  // A: 3,000 bytes in 1,024-byte chunks. Read calls on the file: 1-4 the
  // pre-scan, 5 A's header, 6-8 its chunks.
  struct Case {
    const char* what;
    std::function<void()> arm;
    // The cells count the chunks finished before the fault: 1,024 of 3,000 bytes make 3 cells,
    // 2,048 make 6. Offset 2,500 lies in the third chunk. With room for 2,999 bytes only the last
    // byte does not fit, and that already counts as a full disk.
    std::string console;
  };
  const std::vector<Case> cases = {
      {"read error, first chunk", [] { sim::read_error_at_call(SFX, 6, 30); },
       expanding("A.TXT") + "Disk Error\r\n"},
      {"read error, third chunk", [] { sim::read_error_at_offset(SFX, STUB_SIZE + ENTRY_HEADER_SIZE + 2500, 100); },
       expanding("A.TXT") + cells(6) + "Disk read error\r\n"},
      {"read error code 15", [] { sim::read_error_at_call(SFX, 7, 15); },
       expanding("A.TXT") + cells(3) + "Invalid drive\r\n"},
      {"write error", [] { sim::write_error_after(1024, 29); },
       expanding("A.TXT") + cells(3) + "Disk Error\r\n"},
      {"disk full, first write", [] { sim::disk_full_after(0); },
       expanding("A.TXT") + "Disk full or write error\r\n"},
      {"disk full, last write", [] { sim::disk_full_after(2999); },
       expanding("A.TXT") + cells(6) + "Disk full or write error\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    sim::set_free_paragraphs(3392);
    install(arc::stored("A.TXT", arc::filler(3000)) + arc::stored("B.TXT", "bravo") + arc::END);
    c.arm();
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(sim::console(), c.console);
    EXPECT_FALSE(sim::exists("C:\\A.TXT"));
    EXPECT_FALSE(sim::exists("C:\\B.TXT"));
    EXPECT_EQ(sim::open_handles(), 2);
  }
}

TEST_F(StubTest, MemberCutShortByTheEndOfTheFile) {
  const std::string data = arc::filler(2000);
  arc::Entry a = arc::make("A.TXT", data);
  // The header promises 5,000 bytes but the file holds 2,000. Its end is no read error: the bar
  // stops at 4 cells, the CRC fits and A.TXT is kept, and status 1 comes from the next header that
  // is not there.
  a.compressed_size = 5000;
  a.expanded_size = 5000;
  install(arc::entry(a));  // and nothing behind it
  EXPECT_EQ(run(), 1);      // the CRC of what is there matches
  EXPECT_EQ(sim::console(), finished("A.TXT", 4) + BAD_HEADER);
  EXPECT_EQ(contents("C:\\A.TXT"), data);
}

// ---- Method 8: the first byte is the largest code width ----

struct FirstByteCase {
  const char* what;
  std::string member;  // header and data of the method-8 member
  std::string console;
};

// The CRC is not meant to match. Giving a compressed size changes only the header field, so with 0
// and no data the byte read as the width is the first byte of whatever follows.
std::string method8(const std::string& data, std::optional<uint32_t> compressed = std::nullopt) {
  arc::Entry e = arc::make("L.TXT", data, 8);
  e.compressed_size = compressed;
  e.crc16 = 0x5555;
  e.expanded_size = 100;
  return arc::entry(e);
}

TEST_F(StubTest, Method8FirstByteIsCheckedByThePipeline) {
  const std::vector<FirstByteCase> cases = {
      {"width 14", method8("\x0E" + arc::filler(20)), expanding("L.TXT") + "Packed with too many bits (14)\r\n"},
      {"width 255", method8("\xFF"), expanding("L.TXT") + "Packed with too many bits (255)\r\n"},
      // An empty member still has its first byte read: the next header's marker.
      {"compressed size 0", method8("", 0), expanding("L.TXT") + "Packed with too many bits (26)\r\n"},
  };
  for (const FirstByteCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The old file shows that the output has already been created when the width is checked: a
    // refused member takes it away.
    sim::put_file("C:\\L.TXT", "old");
    install(c.member + arc::stored("B.TXT", "bravo") + arc::END);
    EXPECT_EQ(run("/W"), 1);
    // In the size 0 row the width byte came from B.TXT's own header, yet B.TXT is found, so the
    // walk goes by positions worked out from the headers and not by how far was read.
    EXPECT_EQ(sim::console(), c.console + finished("B.TXT"));
    EXPECT_FALSE(sim::exists("C:\\L.TXT"));
    EXPECT_EQ(contents("C:\\B.TXT"), "bravo");
  }
}

TEST_F(StubTest, Method8WithoutAFirstByte) {
  // B.TXT stands first because L.TXT has to be the last thing in the file. A missing width byte is
  // not reported as a bad width; the member fails its CRC check instead.
  install(arc::stored("B.TXT", "bravo") + method8(""));  // the file ends at its data
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), finished("B.TXT") + expanding("L.TXT") + "CRC mismatch, file damaged.\r\n" + BAD_HEADER);
  EXPECT_FALSE(sim::exists("C:\\L.TXT"));
}

TEST_F(StubTest, Method8FirstByteReadError) {
  install(method8("\x0D" + arc::filler(10)) + arc::stored("B.TXT", "bravo") + arc::END);
  // The offset is that of the width byte itself. Failing to read it is a DOS error that ends the
  // run, unlike a width that is too large.
  sim::read_error_at_offset(SFX, STUB_SIZE + ENTRY_HEADER_SIZE, 30);
  EXPECT_EQ(run(), 7);
  EXPECT_EQ(sim::console(), expanding("L.TXT") + "Disk Error\r\n");
  EXPECT_FALSE(sim::exists("C:\\L.TXT"));
}

TEST_F(StubTest, Method8FirstByteIsNotPartOfTheWalk) {
  // The next header lies behind the whole member, first byte included.
  install(method8("\x0D" + arc::filler(10)) + arc::stored("B.TXT", "bravo") + arc::END + arc::comment(2, "two"));
  run();
  EXPECT_NE(sim::console().find("two\r\n" + finished("B.TXT")), std::string::npos) << sim::console();
  EXPECT_EQ(contents("C:\\B.TXT"), "bravo");
}

TEST_F(StubTest, EveryDecodedMethodEndsAndTheRunGoesOn) {
  // Whatever a decoder makes of these bytes, the member ends, a damaged one
  // leaves no file, and the next member is expanded.
  for (uint8_t method : {3, 8, 9, 10, 11}) {
    for (const std::string& data : {std::string(), std::string("\x0C"), std::string("\x0C") + arc::filler(3000, method),
                                    std::string(5000, '\0'), std::string(5000, '\xFF')}) {
      SCOPED_TRACE(std::to_string(method) + " with " + std::to_string(data.size()) + " bytes");
      SetUp();
      sim::set_free_paragraphs(3392);
      arc::Entry e = arc::make("D.TXT", data, method);
      // Almost no output fits this CRC, but one could, so status 0 is allowed below and the
      // missing file is required only where a failure is reported.
      e.crc16 = 0x4321;
      install(arc::entry(e) + arc::stored("B.TXT", "bravo") + arc::END);
      EXPECT_LE(run(), 1);
      const std::string console = sim::console();
      EXPECT_EQ(console.substr(0, expanding("D.TXT").size()), expanding("D.TXT"));
      EXPECT_EQ(console.substr(console.size() - finished("B.TXT").size()), finished("B.TXT"));
      if (console.find("CRC mismatch") != std::string::npos || console.find("Packed with") != std::string::npos) {
        EXPECT_FALSE(sim::exists("C:\\D.TXT"));
      }
      EXPECT_EQ(contents("C:\\B.TXT"), "bravo");
    }
  }
}

}  // namespace
