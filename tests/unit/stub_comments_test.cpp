// Extended records behind the end marker and the comments they carry.
#include <functional>

#include "stub_fixture.h"

using namespace screen;

namespace {

// Members 1 to 5, named 1.TXT to 5.TXT.
std::string five_members() {
  std::string s;
  // Member i holds i bytes, so the five differ in size as well as in name.
  for (int i = 1; i <= 5; ++i) s += arc::stored(std::to_string(i) + ".TXT", std::string(i, 'x'));
  return s + arc::END;
}
std::string f(int i) { return finished(std::to_string(i) + ".TXT"); }

// Printable text with line breaks and no NUL.
std::string text(size_t n, int seed) {
  std::string s(n, ' ');
  // Lines of 60 letters and a line break. The letter advances by 7 per position, which runs
  // through all 26 before repeating, so a chunk that is lost, doubled or shifted breaks the
  // pattern. The seed keeps the texts of one test apart.
  for (size_t i = 0; i < n; ++i) s[i] = i % 61 == 60 ? '\n' : static_cast<char>('A' + (i * 7 + seed) % 26);
  return s;
}

struct OrderCase {
  const char* what;
  // The bytes placed directly behind the end marker; they may be cut short or damaged.
  std::string records;
  // The whole screen, compared exactly, so a comment that must not appear fails the case as well.
  std::string console;
};

std::vector<OrderCase> order_cases() {
  // The screen without comments. A comment shown adds its text and a line break in front of its
  // member's line, and bad records never keep a member from being expanded.
  const std::string all = f(1) + f(2) + f(3) + f(4) + f(5);
  // Only one record is held at a time, and it waits until its entry comes up. After 3, 2, 4 the
  // record for 2 is too late once "three" is shown, so it blocks the one for 4. A record header is
  // 8 bytes, so a comment cut to 10 bytes still shows "tw". Records of other types are skipped by
  // their length; 0xFFFFFFF8 would be -8 and lead back to the same header for ever, so such a
  // length ends the list quietly.
  return {
      {"no records", "", all},
      {"only the list end", arc::LIST_END, all},
      {"archive comment", arc::comment(0, "Hello\r\nWorld") + arc::LIST_END, "Hello\r\nWorld\r\n" + all},
      {"entries 2 and 5", arc::comment(2, "two") + arc::comment(5, "five") + arc::LIST_END,
       f(1) + "two\r\n" + f(2) + f(3) + f(4) + "five\r\n" + f(5)},
      {"archive and entry 1", arc::comment(0, "arc") + arc::comment(1, "one"), "arc\r\none\r\n" + all},
      {"empty comment", arc::comment(3, "") + arc::LIST_END, f(1) + f(2) + "\r\n" + f(3) + f(4) + f(5)},
      {"other records skipped",
       arc::record(2, 0, "xyz") + arc::comment(0, "arc") + arc::record(7, 2, std::string(300, '\xFE')) +
           arc::record(0xFF, 1, "") + arc::comment(2, "two") + arc::record(3, 3, "abc"),
       "arc\r\n" + f(1) + "two\r\n" + f(2) + f(3) + f(4) + f(5)},
      {"same entry twice", arc::comment(2, "first") + arc::comment(2, "second") + arc::comment(4, "four"),
       f(1) + "first\r\n" + f(2) + f(3) + f(4) + f(5)},
      {"descending order", arc::comment(3, "three") + arc::comment(2, "two") + arc::comment(4, "four"),
       f(1) + f(2) + "three\r\n" + f(3) + f(4) + f(5)},
      {"entry beyond the last", arc::comment(9, "nine"), all},
      {"type-0 record with an entry number and a length",
       arc::record_header(RECORD_END, 1, 3) + "abc" + arc::comment(2, "two"), all},
      {"type-0 record ends the list", arc::comment(1, "one") + arc::LIST_END + arc::comment(2, "two"),
       "one\r\n" + f(1) + f(2) + f(3) + f(4) + f(5)},
      {"list ending inside a record", arc::comment(1, "one") + arc::record_header(RECORD_COMMENT, 2, 0).substr(0, 3),
       "one\r\n" + all},
      {"file ending inside the text", arc::comment(1, "one") + arc::comment(2, "two").substr(0, 10),
       "one\r\n" + f(1) + "tw\r\n" + f(2) + f(3) + f(4) + f(5)},
      {"NUL inside the text", arc::comment(1, std::string("on\0e", 4)), "on\r\n" + all},
      {"skip past the end of the file", arc::record_header(2, 0, 0xFFFF) + arc::comment(1, "one"), all},
      {"skip going backwards", arc::record_header(2, 0, 0xFFFFFFF8u) + arc::comment(1, "one"), all},
      {"skip to the last byte", arc::record_header(2, 0, 8) + arc::comment(1, "one"), all},
      {"bad record",
       arc::comment(0, "arc") + arc::record_header(RECORD_COMMENT, 1, 3, 0xFD) + "one" + arc::comment(2, "two"),
       "arc\r\n" + BAD_HEADER + all},
      {"bad record first", std::string("garbage") + arc::comment(0, "arc") + arc::comment(1, "one"), BAD_HEADER + all},
  };
}

TEST_F(StubTest, CommentsAreShownInListOrderOnly) {
  for (const OrderCase& c : order_cases()) {
    SCOPED_TRACE(c.what);
    // The fixture resets the machine only once per test, so each case does it again to lose the
    // files and console text of the one before.
    SetUp();
    install(five_members() + c.records);
    // A bad record is damage: the run says so in its status.
    const bool damaged = c.console.find(BAD_HEADER) != std::string::npos;
    EXPECT_EQ(run(), damaged ? 1 : 0);
    EXPECT_EQ(sim::console(), c.console);
  }
}

TEST_F(StubTest, CommentsComeBeforeEverythingElseOfTheirMember) {
  // The existing file brings up the overwrite question for entry 2, and the queued key declines
  // it.
  sim::put_file("C:\\2.TXT", "old");
  sim::queue_keys("n");
  // Entries are numbered by their place in the archive, whether or not they are expanded. The
  // declined, the unsupported and the unsafely named member each use up a number, so the comment
  // for 4 still meets AUX.
  install(arc::stored("1.TXT", "x") + arc::stored("2.TXT", "y") + arc::entry(arc::make("3.TXT", "z", 5)) +
          arc::stored("AUX", "w") + arc::END + arc::comment(0, "arc") + arc::comment(1, "one") +
          arc::comment(2, "two") + arc::comment(3, "three") + arc::comment(4, "four"));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), "arc\r\none\r\n" + f(1) + "two\r\n2.TXT exists.  Overwrite it? [Y/N]:n\r\n" +
                                "three\r\ncompression type 5 not supported.\r\n" +
                                "four\r\nUnsafe file name AUX, member skipped.\r\n");
}

TEST_F(StubTest, PreScanErrorIsShownBeforeTheArchiveComment) {
  install(arc::stored("1.TXT", "x") + arc::stored("2.TXT", "y") + arc::END + arc::comment(0, "arc"));
  sim::read_error_at_call(SFX, 3, 30);  // the pre-scan's read of the end marker
  EXPECT_EQ(run(), 7);
  // The failed pre-scan does not hide the archive comment, and the first member is still expanded.
  // The run then stops before 2.TXT and returns the disk error's status.
  EXPECT_EQ(sim::console(), "Disk Error\r\narc\r\n" + f(1));
  EXPECT_FALSE(sim::exists("C:\\2.TXT"));
}

TEST_F(StubTest, EntriesReachedByResynchronisationCount) {
  // The nine bytes of damage are not counted as an entry, so the member found behind them is
  // number 2 and its comment comes after the skip message.
  install(arc::stored("1.TXT", "x") + arc::filler(9) + arc::stored("2.TXT", "y") + arc::END + arc::comment(2, "two"));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), f(1) + BAD_HEADER + skipped(9) + "two\r\n" + f(2));
}

TEST_F(StubTest, LongCommentsAreShownWhole) {
  // With 3,392 paragraphs free the InputBuffer holds 1,024 bytes; text goes
  // in chunks of 1,023.
  const std::string exact = text(1024, 3);
  // Four full chunks of 1,023 make 4,092 bytes, and a fifth carries the other 908. The text of
  // 1,024 bytes goes just one byte over a single chunk.
  const std::string longer = text(5000, 4);
  std::string with_nul = text(2100, 5);
  with_nul[10] = '\0';  // cuts the first chunk short; the next chunks show
  // With 32,000 paragraphs the buffer is large enough to take the text with the NUL in one chunk,
  // so both ways of cutting it are covered.
  for (uint16_t free : {3392, 32000}) {
    SCOPED_TRACE(free);
    // The reset must come before the memory size is set, or it would undo it.
    SetUp();
    sim::set_free_paragraphs(free);
    // The one-character comment for entry 3 appears only if the stub finds the next record
    // correctly after each long text, including the one cut by the NUL.
    install(arc::stored("1.TXT", "x") + arc::stored("2.TXT", "y") + arc::stored("3.TXT", "z") + arc::END +
            arc::comment(0, exact) + arc::comment(1, longer) + arc::comment(2, with_nul) + arc::comment(3, "!"));
    EXPECT_EQ(run(), 0);
    // Each chunk is shown up to its first NUL. In small chunks, bytes 10 to 1,022 are lost and the
    // text goes on at 1,023; in one chunk everything from byte 10 on is lost.
    const std::string shown_nul =
        free == 3392 ? with_nul.substr(0, 10) + with_nul.substr(1023) : with_nul.substr(0, 10);
    EXPECT_EQ(sim::console(), exact + "\r\n" + longer + "\r\n" + finished("1.TXT") + shown_nul + "\r\n" +
                                  finished("2.TXT") + "!\r\n" + finished("3.TXT"));
  }
}

TEST_F(StubTest, CommentReadsInChunksOfTheBufferLessOne) {
  sim::set_free_paragraphs(3392);
  // There is no list end here: the read for the next record meets the end of the file, which ends
  // the list without a warning but still counts as a read.
  install(arc::END + arc::comment(0, text(1024, 1)));
  EXPECT_EQ(run(), 0);
  // The header, the record, the text in 1,023 and 1 bytes, the next record;
  // then the member loop's header.
  EXPECT_EQ(sim::calls(sim::Service::Read), 6u);
}

TEST_F(StubTest, ReadErrorInsideALongCommentCutsItOff) {
  sim::set_free_paragraphs(3392);
  const std::string long_text = text(1500, 2);
  install(arc::stored("1.TXT", "x") + arc::END + arc::comment(0, long_text) + arc::comment(1, "one"));
  // The 1,500 bytes need chunks of 1,023 and 477, and the second one fails. The first is already
  // on the screen, so the error message follows it without a line break, and the intact comment
  // for entry 1 is never reached.
  sim::read_error_at_call(SFX, 5, 30);  // headers 1-2, record 3, chunks 4-5
  EXPECT_EQ(run(), 7);
  EXPECT_EQ(sim::console(), long_text.substr(0, 1023) + "Disk Error\r\n" + f(1));
}

TEST_F(StubTest, ReadErrorsInTheRecordList) {
  // Read calls on the file: 1-3 the pre-scan's headers, 4 the first record,
  // 5 its text, 6 the next record; 7 the member loop's first header, 8 the
  // text of entry 1, 9 the next record.
  const std::string archive = arc::stored("1.TXT", "x") + arc::stored("2.TXT", "y") + arc::END +
                              arc::comment(0, "arc") + arc::comment(1, "one") + arc::comment(2, "two");
  struct Case {
    const char* what;
    uint32_t nth;
    std::string console;
  };
  // An error in the records ends the list but not the member at hand: 1.TXT is expanded in every
  // case, and the run stops before 2.TXT. Case 9 prints its error ahead of 1.TXT because the next
  // record is fetched as soon as a comment has been shown, before the member is expanded.
  const Case cases[] = {
      {"first record", 4, "Disk Error\r\n" + f(1)},
      {"archive comment text", 5, "Disk Error\r\n" + f(1)},
      {"the next record", 6, "arc\r\nDisk Error\r\n" + f(1)},
      {"text of entry 1", 8, "arc\r\nDisk Error\r\n" + f(1)},
      {"record after entry 1", 9, "arc\r\none\r\nDisk Error\r\n" + f(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This also clears the fault and the call count of the previous case; without it nth would not
    // count from the first read of this run.
    SetUp();
    install(archive);
    sim::read_error_at_call(SFX, c.nth, 30);
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(sim::console(), c.console);
    EXPECT_FALSE(sim::exists("C:\\2.TXT"));
  }
}

}  // namespace
