// Damaged archives and failing DOS calls, swept exhaustively over an archive
// that holds a member of every method the encoders can make. Every run must
// end with one of the documented statuses, leave files outside the target
// alone, and leave no partial member behind.
#include <random>

#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"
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
};

Fixture every_method() {
  Fixture f;
  auto add = [&](const std::string& name, uint8_t method, const std::string& data,
                 const std::vector<uint8_t>& stream) {
    arc::Entry e = arc::make(name, std::string(stream.begin(), stream.end()), method);
    e.crc16 = arc::crc(data);
    e.expanded_size = static_cast<uint32_t>(data.size());
    f.archive += arc::entry(e);
    f.members.push_back({name, data});
  };
  std::string t = text_sample(700, 1);
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  f.archive += arc::stored("STORED.TXT", t.substr(0, 300));
  f.members.push_back({"STORED.TXT", t.substr(0, 300)});
  std::string runs = std::string(200, 'A') + t.substr(0, 100) + std::string(50, '\x90');
  std::vector<uint8_t> s3 = encode_run_length(bytes(runs), runs.size());
  if (!s3.empty()) add("RLE.DAT", 3, runs, s3);
  std::vector<uint8_t> s8 = encode_lzw(bytes(t), t.size(), 13, true);
  if (!s8.empty()) add("LZW8.TXT", 8, t, s8);
  std::vector<uint8_t> s9 = encode_lzw(bytes(t), t.size(), 13, false);
  if (!s9.empty()) add("LZW9.TXT", 9, t, s9);
  std::vector<uint8_t> s10 = encode_adaptive_lzw(bytes(t), t.size());
  if (!s10.empty()) add("ALZW.TXT", 10, t, s10);
  std::vector<uint8_t> s11 = encode_lz_huffman(bytes(t), t.size());
  if (!s11.empty()) add("LZH.TXT", 11, t, s11);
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
  // Header positions: walk the archive as it was built.
  std::vector<size_t> headers;
  for (size_t at = 0; at + 29 <= f.archive.size() && f.archive[at] == 0x1A && f.archive[at + 1] != 0;) {
    headers.push_back(at);
    uint32_t size;
    std::memcpy(&size, f.archive.data() + at + 15, 4);
    at += 29 + size;
  }
  ASSERT_EQ(headers.size(), f.members.size());
  for (size_t h : headers)
    for (size_t byte = 0; byte < 29; ++byte)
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
