// Console operations, the exit status rules, and a sweep that fails every
// DOS call of a run in turn.
#include <random>
#include <set>

#include "console/console.h"
#include "stub_fixture.h"

using namespace screen;

namespace {

TEST_F(StubTest, NumbersAndErrorTexts) {
  print_number(0);
  print_char('|');
  print_number(4294967295u);
  print_char('|');
  print_number(1000);
  print_text(LINE_END);
  const std::pair<uint16_t, const char*> codes[] = {
      {15, "Invalid drive"}, {100, "Disk read error"}, {101, "Disk full or write error"},
      {5, "Disk Error"},     {0, "Disk Error"},        {0x10F, "Invalid drive"},
  };
  std::string expected = "0|4294967295|1000\r\n";
  for (auto& [code, text] : codes) {
    uint8_t exit_status = 2;
    report_dos_error(exit_status, code);
    EXPECT_EQ(exit_status, 7);
    expected += std::string(text) + "\r\n";
  }
  EXPECT_EQ(sim::console(), expected);
}

TEST_F(StubTest, StatusIsOnlyRaisedExceptBySevenWhichIsSet) {
  const std::pair<uint8_t, uint8_t> raise_to_2[] = {{0, 2}, {1, 2}, {2, 2}, {7, 7}};
  for (auto& [before, after] : raise_to_2) {
    uint8_t exit_status = before;
    report_out_of_memory(exit_status);
    EXPECT_EQ(exit_status, after);
  }
  const std::pair<uint8_t, uint8_t> raise_to_1[] = {{0, 1}, {1, 1}, {2, 2}, {7, 7}};
  for (auto& [before, after] : raise_to_1) {
    uint8_t exit_status = before;
    raise_exit_status(exit_status, 1);
    EXPECT_EQ(exit_status, after);
  }
}

TEST_F(StubTest, OpenReportsByErrorCode) {
  sim::add_drive('D');
  sim::put_file("C:\\RO", "", sim::READ_ONLY);
  uint8_t exit_status = 0;
  EXPECT_EQ(open_for_reading(exit_status, "C:\\NONE"), dos::INVALID_HANDLE);
  EXPECT_EQ(create_file(exit_status, "C:\\RO"), dos::INVALID_HANDLE);
  EXPECT_EQ(create_file(exit_status, "d:\\no\\where"), dos::INVALID_HANDLE);
  EXPECT_EQ(exit_status, 1);
  EXPECT_EQ(create_file(exit_status, "Q:\\X"), dos::INVALID_HANDLE);
  EXPECT_EQ(exit_status, 7);
  EXPECT_EQ(sim::console(),
            "Could not open C:\\NONE\r\nCould not open C:\\RO\r\nCould not open d:\\no\\where\r\nInvalid drive\r\n");
  EXPECT_NE(open_for_reading(exit_status, "C:\\RO"), dos::INVALID_HANDLE);
}

TEST_F(StubTest, YesNoQuestion) {
  const std::tuple<const char*, uint8_t, const char*> cases[] = {
      {"xY", 1, " [Y/N]:xY\r\n"}, {"y", 1, " [Y/N]:y\r\n"},     {"N", 0, " [Y/N]:N\r\n"},
      {"\r n", 0, " [Y/N]:\r n\r\n"}, {"", 0, " [Y/N]:\r\n"}, {"yes", 1, " [Y/N]:y\r\n"},
  };
  for (auto& [keys, answer, shown] : cases) {
    sim::clear_console();
    sim::queue_keys(keys);
    EXPECT_EQ(ask_yes_no(), answer) << keys;
    EXPECT_EQ(sim::console(), shown);
    sim::reset();
  }
}

TEST_F(StubTest, ExitStatusNeverDecreasesDuringARun) {
  arc::Entry bad = arc::make("BAD.TXT", "x");
  bad.crc16 = 7;
  const std::string members = arc::entry(bad) + arc::stored("OLD.TXT", "new") + arc::entry(arc::make("U", "u", 6)) +
                              arc::stored("A.TXT", "a") + arc::END;
  // After the damaged first member: a declined overwrite, an unsupported
  // method and a create refused with a low code leave 1 standing.
  sim::put_file("C:\\OLD.TXT", "old");
  sim::open_error("C:\\A.TXT", 3);
  sim::queue_keys("n");
  install(members);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), damaged("BAD.TXT") + "OLD.TXT exists.  Overwrite it? [Y/N]:n\r\n" +
                                "compression type 6 not supported.\r\nCould not open A.TXT\r\n");

  // A DOS error in the pre-scan sets 7; the damaged member that follows does not lower it.
  SetUp();
  install(members);
  sim::fail_call(sim::Service::Read, 1, 30);
  EXPECT_EQ(run(), 7);
  EXPECT_EQ(sim::console(), "Disk Error\r\n" + BAD_HEADER + damaged("BAD.TXT"));
}

// Every DOS call of a run that can fail is failed in turn. Whatever fails,
// the run ends, no file is left half written unless its removal was the
// call that failed, and the status is one of the four.
TEST_F(StubTest, FailingAnyCallLeavesNoDamagedFile) {
  arc::Entry bad = arc::make("BAD.TXT", "x");
  bad.crc16 = 7;
  const std::string a = arc::filler(3000, 1), b = arc::filler(700, 2);
  const std::string archive = arc::stored("A.TXT", a) + arc::filler(10) + arc::entry(bad) +
                              arc::stored("B.TXT", b) + arc::END + arc::comment(0, "arc") +
                              arc::comment(2, "two") + arc::LIST_END;
  bool beside = false;
  auto prepare = [&] {
    SetUp();
    sim::write_beside(beside);
    sim::set_free_paragraphs(3392);
    sim::put_file("C:\\B.TXT", "old", sim::HIDDEN);
    install(archive);
  };
  // Both ways of creating: in place as DOS does, and beside the file to
  // be replaced as on Linux and Windows.
  for (bool written_beside : {false, true}) {
    beside = written_beside;
    prepare();
    ASSERT_EQ(run("/W"), 1);
    const uint32_t total = sim::calls(sim::Service::Any);
    ASSERT_GT(total, 20u);

    for (uint16_t code : {5, 30}) {
      for (uint32_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " fails with " + std::to_string(code) +
                     (beside ? ", beside" : ", in place"));
        prepare();
        sim::fail_call(sim::Service::Any, n, code);
        uint8_t status = 0xFF;
        ASSERT_NO_THROW(status = run("/W"));
        EXPECT_TRUE(status == 0 || status == 1 || status == 2 || status == 7) << int(status);
        ASSERT_EQ(sim::injected().size(), 1u);
        const bool removal_failed = sim::injected()[0] == sim::Service::Delete;
        if (sim::exists("C:\\A.TXT") && !removal_failed) {
          EXPECT_EQ(contents("C:\\A.TXT"), a);
        }
        if (sim::exists("C:\\B.TXT") && !removal_failed) {
          const std::string got = contents("C:\\B.TXT");
          EXPECT_TRUE(got == b || got == "old") << got.size();
        }
        if (!removal_failed) {
          EXPECT_FALSE(sim::exists("C:\\BAD.TXT"));
        }
        EXPECT_LE(sim::open_handles(), sim::injected()[0] == sim::Service::Close ? 3 : 2);
      }
    }
  }
}

// Random damage anywhere in an archive: the run ends, and every file it
// leaves is one member's exact contents.
TEST_F(StubTest, RandomDamageNeverLeavesAWrongFile) {
  std::mt19937 rng(1994);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    SetUp();
    sim::set_free_paragraphs(round % 2 ? 3392 : 32000);
    std::set<std::string> members;
    std::string archive;
    for (int i = 0; i < 3; ++i) {
      const std::string data = arc::filler(rng() % 2500, static_cast<uint8_t>(rng()));
      members.insert(data);
      archive += arc::stored(std::string(1, static_cast<char>('A' + i)) + ".TXT", data);
    }
    archive += arc::END + arc::comment(0, "arc") + arc::comment(2, "two") + arc::record(5, 1, "xyz") + arc::LIST_END;
    const uint8_t special[] = {0x00, ENTRY_MARKER, RECORD_MARKER, 0xFF, 0x01, 0x0B};
    for (int hits = 1 + static_cast<int>(rng() % 4); hits > 0; --hits) {
      const size_t at = rng() % archive.size();
      archive[at] = static_cast<char>(rng() % 2 ? special[rng() % 6] : static_cast<uint8_t>(rng()));
    }
    install(archive);
    uint8_t status = 0xFF;
    ASSERT_NO_THROW(status = run("/W"));
    EXPECT_TRUE(status == 0 || status == 1 || status == 7) << int(status);
    for (const std::string& path : sim::listing()) {
      if (path == SFX || sim::is_directory(path)) continue;
      EXPECT_EQ(members.count(contents(path)), 1u) << path;
    }
  }
}

}  // namespace
