#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encoders/lz_huffman_encoder.h"
#include "lz_huffman_support.h"

using harness::Bytes;

namespace {

Bytes text(size_t size, uint32_t seed) {
  static const char* words[] = {"the ",    "archive ", "member ", "window ", "of ",   "spaces ", "code ",
                                "table\n", "match ",   "length ", "and ",    "bits ", "a ",      "tree, ",
                                "CRC ",    "stub. ",   "\r\n",    "DOS ",    "file ", "expand "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[rng() % 20];
    out.insert(out.end(), w, w + std::strlen(w));
    if (rng() % 50 == 0) out.push_back(static_cast<uint8_t>('0' + rng() % 10));
  }
  out.resize(size);
  return out;
}

Bytes random_bytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Every byte value and repeats of every length from 3 to 255: a member that
// would want more than 315 symbols.
Bytes many_symbols(uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out = random_bytes(3000, seed);
  for (int round = 0; round < 4; ++round)
    for (unsigned len = 3; len <= 255; ++len) {
      size_t from = out.size() - 1 - rng() % 2000;
      for (unsigned i = 0; i < len; ++i) out.push_back(out[from + i]);
      for (int k = 0; k < 3; ++k) out.push_back(static_cast<uint8_t>(rng()));
    }
  return out;
}

struct Sample {
  std::string name;
  Bytes data;
};

std::vector<Sample> samples() {
  std::vector<Sample> s;
  s.push_back({"empty", {}});
  s.push_back({"one byte", {'x'}});
  s.push_back({"two spaces", {' ', ' '}});
  s.push_back({"text", text(20000, 1)});
  s.push_back({"text over 64 KB", text(150000, 2)});
  s.push_back({"random", random_bytes(30000, 3)});
  Bytes runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 1000 + i * 37, static_cast<uint8_t>(i * 5));
  s.push_back({"long runs", runs});
  Bytes binary;
  for (uint32_t i = 0; i < 40000; ++i) {
    uint32_t v = i * i / 7;
    binary.push_back(static_cast<uint8_t>(v));
    binary.push_back(static_cast<uint8_t>(i % 3 ? 0 : v >> 8));
  }
  s.push_back({"binary", binary});
  Bytes spaces(5000, ' ');
  spaces.push_back('!');
  s.push_back({"spaces", spaces});
  s.push_back({"many symbols", many_symbols(4)});
  return s;
}

unsigned node_count(const Bytes& stream) { return stream[0] | (stream[1] << 8); }

}  // namespace

TEST(LzHuffmanEncoder, RoundTripsUnderEverySplit) {
  for (const auto& sample : samples()) {
    Bytes stream = encode_lz_huffman(sample.data.data(), sample.data.size());
    ASSERT_GE(stream.size(), 3u) << sample.name;
    EXPECT_GE(node_count(stream), 2u) << sample.name;
    EXPECT_LE(node_count(stream), 629u) << sample.name;
    for (const auto& s : harness::standard_schedules()) {
      lz_huffman::Workspace ws;
      harness::Outcome r = harness::run(lz_huffman::decoder(ws), stream, s);
      ASSERT_TRUE(r.done) << sample.name << " " << s.name << r.problem;
      ASSERT_EQ(r.output, sample.data) << sample.name << " " << s.name;
    }
    lz_huffman::Workspace ws;
    EXPECT_EQ(lz_huffman::lockstep(lz_huffman::decoder(ws, lz_huffman::Build::Portable), stream, harness::standard_schedules()[4]), "")
        << sample.name;
  }
}

TEST(LzHuffmanEncoder, Compresses) {
  Bytes t = text(100000, 5);
  EXPECT_LT(encode_lz_huffman(t.data(), t.size()).size(), t.size() / 4);
  Bytes r = random_bytes(50000, 6);
  EXPECT_LT(encode_lz_huffman(r.data(), r.size()).size(), r.size() + r.size() / 50);
  Bytes zeros(100000, 0);
  EXPECT_LT(encode_lz_huffman(zeros.data(), zeros.size()).size(), 1000u);
}

// The decoder reaches back only as far as the bytes produced allow; a match
// one byte further would decode wrongly, so round trips near the start prove it.
TEST(LzHuffmanEncoder, DistancesStayWithinReach) {
  EXPECT_EQ(lz_huffman_encoding::max_distance(0), 64u);
  EXPECT_EQ(lz_huffman_encoding::max_distance(4), 128u);
  EXPECT_EQ(lz_huffman_encoding::max_distance(4035), 4096u);
  EXPECT_EQ(lz_huffman_encoding::max_distance(4036), 8192u);
  EXPECT_EQ(lz_huffman_encoding::max_distance(100000), 8192u);
  for (size_t period : {50, 100, 130, 300, 700, 1500, 3000, 5000, 8000, 8200}) {
    Bytes base = random_bytes(period, static_cast<uint32_t>(period));
    Bytes data;
    for (int i = 0; i < 4; ++i) data.insert(data.end(), base.begin(), base.end());
    Bytes stream = encode_lz_huffman(data.data(), data.size());
    lz_huffman::Workspace ws;
    harness::Outcome r = harness::run(lz_huffman::decoder(ws), stream, harness::standard_schedules()[0]);
    EXPECT_EQ(r.output, data) << period;
  }
}

// Members one after another in one workspace, as the stub expands them:
// nothing a member leaves behind changes the next one.
TEST(LzHuffmanEncoder, MembersInOneWorkspace) {
  lz_huffman::Workspace ws;
  std::fill(ws.block.begin(), ws.block.end(), 0x5A);
  for (int round = 0; round < 2; ++round)
    for (const auto& sample : samples()) {
      Bytes stream = encode_lz_huffman(sample.data.data(), sample.data.size());
      harness::Outcome r = harness::run(lz_huffman::decoder(ws), stream, harness::standard_schedules()[round ? 6 : 0]);
      ASSERT_TRUE(r.done) << sample.name;
      ASSERT_EQ(r.output, sample.data) << sample.name;
    }
}
