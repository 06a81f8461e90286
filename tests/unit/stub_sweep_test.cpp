// Damaged archives and failing DOS calls, swept exhaustively over an archive
// that holds a member of every method the encoders can make. Every run must
// end with one of the documented statuses, leave files outside the target
// alone, and leave no partial member behind.
#include <random>

#include "stub_fixture.h"

namespace {

struct Sample {
  std::string name;
  std::string data;
};

std::string text_sample(size_t n, uint32_t seed) {
  static const char* const WORDS[] = {"disk ", "code ", "the ", "archive ", "\r\n", "a ", "window "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += WORDS[rng() % 7];
  s.resize(n);
  return s;
}

// One member per method (those whose encoder exists), plus comments.
struct Fixture {
  std::string archive;
  std::vector<Sample> members;
  std::vector<size_t> headers;  // where each member's header starts
};

Fixture every_method() {
  Fixture f;
  auto add = [&](const arc::Entry& e, const std::string& data) {
    f.headers.push_back(f.archive.size());
    f.archive += arc::entry(e);
    f.members.push_back({e.name, data});
  };
  std::string t = text_sample(700, 1);
  add(arc::make("STORED.TXT", t.substr(0, 300)), t.substr(0, 300));
  std::string runs = std::string(200, 'A') + t.substr(0, 100) + std::string(50, '\x90');
  const struct {
    const char* name;
    uint8_t method;
    const std::string& data;
  } packed[] = {{"RLE.DAT", RunLength, runs}, {"LZW8.TXT", LzwRle, t}, {"LZW9.TXT", Lzw13, t},
                {"ALZW.TXT", AdaptiveLzw, t}, {"LZH.TXT", LzHuffman, t}};
  for (const auto& p : packed) {
    const std::string stream = arc::encode(p.method, p.data);
    if (!stream.empty()) add(arc::packed(p.name, p.data, p.method, stream), p.data);
  }
  f.archive += arc::END + arc::comment(0, "archive") + arc::comment(2, "second") + arc::LIST_END;
  return f;
}

class StubSweep : public StubTest {
 protected:
  static inline const std::string SENTINEL = "C:\\KEEP.TXT";

  void prepare(const std::string& archive) {
    SetUp();
    install(archive);
    sim::put_file(SENTINEL, "keep me");
    sim::add_directory("C:\\OUT");
    sim::disk_full_after(4u << 20);  // a bomb ends as a full disk
  }

  // What every run must leave: the sentinel, and no member that is present
  // but not whole. Returns the exit status.
  void check(uint8_t status, const Fixture& f, const std::string& what) {
    EXPECT_TRUE(status == 0 || status == 1 || status == 2 || status == 7) << what << " status " << int(status);
    ASSERT_TRUE(sim::exists(SENTINEL)) << what;
    EXPECT_EQ(contents(SENTINEL), "keep me") << what;
    for (const std::string& path : sim::listing()) {
      if (path.rfind("C:\\OUT\\", 0) != 0) continue;
      // A file that is there passed its CRC: with names intact it is whole.
      for (const Sample& m : f.members) {
        if (path == "C:\\OUT\\" + m.name) {
          EXPECT_EQ(contents(path), m.data) << what << " " << path;
        }
      }
    }
  }
};

}  // namespace

TEST_F(StubSweep, CleanRunExpandsEveryMember) {
  Fixture f = every_method();
  prepare(f.archive);
  EXPECT_EQ(run("OUT"), 0) << sim::console();
  for (const Sample& m : f.members) EXPECT_EQ(contents("C:\\OUT\\" + m.name), m.data) << m.name;
}

TEST_F(StubSweep, EveryTruncationPoint) {
  Fixture f = every_method();
  for (size_t cut = 0; cut <= f.archive.size(); ++cut) {
    prepare(f.archive.substr(0, cut));
    check(run("OUT"), f, "cut at " + std::to_string(cut));
  }
}

TEST_F(StubSweep, EverySingleBitFlipInEveryEntryHeader) {
  Fixture f = every_method();
  for (size_t h : f.headers)
    for (size_t byte = 0; byte < ENTRY_HEADER_SIZE; ++byte)
      for (int bit = 0; bit < 8; ++bit) {
        std::string damaged = f.archive;
        damaged[h + byte] = static_cast<char>(damaged[h + byte] ^ (1 << bit));
        prepare(damaged);
        check(run("OUT"), f, "flip " + std::to_string(h + byte) + "." + std::to_string(bit));
      }
}

TEST_F(StubSweep, RandomDamageOfOnePercent) {
  Fixture f = every_method();
  std::mt19937 rng(2024);
  for (int round = 0; round < 400; ++round) {
    std::string damaged = f.archive;
    for (size_t i = 0; i < damaged.size() / 100 + 1; ++i)
      damaged[rng() % damaged.size()] = static_cast<char>(rng());
    prepare(damaged);
    check(run("OUT"), f, "round " + std::to_string(round));
  }
}

TEST_F(StubSweep, EveryFailingDosCall) {
  Fixture f = every_method();
  prepare(f.archive);
  ASSERT_EQ(run("OUT"), 0);
  const uint32_t total = sim::calls(sim::Service::Any);
  ASSERT_GT(total, 10u);
  for (uint16_t code : {uint16_t(5), uint16_t(30)}) {
    for (uint32_t n = 1; n <= total; ++n) {
      prepare(f.archive);
      sim::fail_call(sim::Service::Any, n, code);
      uint8_t status = run("OUT");
      std::string what = "call " + std::to_string(n) + " code " + std::to_string(code);
      check(status, f, what);
      // A failure the stub reports through its error table ends with 7.
      if (sim::console().find("Disk Error") != std::string::npos) {
        EXPECT_EQ(status, 7) << what;
      }
    }
  }
}
