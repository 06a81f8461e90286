#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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

namespace {

Bytes expand(const Bytes& stream) {
  lz_huffman::Workspace ws;
  harness::Outcome r = harness::run(lz_huffman::decoder(ws), stream, harness::standard_schedules()[0]);
  EXPECT_TRUE(r.done) << r.problem;
  return r.output;
}

const LzHuffmanLevel LEVELS[] = {LzHuffmanLevel::Fast, LzHuffmanLevel::Default, LzHuffmanLevel::Best};
const char* const LEVEL_NAMES[] = {"fast", "default", "best"};

// Long data is searched and parsed in two halves on two threads and in
// segments of 32 KB: matches, runs and repeats across those seams.
Bytes across_seams() {
  Bytes out = text(100000, 7);
  Bytes tail = random_bytes(40000, 8);
  out.insert(out.end(), tail.begin(), tail.end());
  out.insert(out.end(), 300000, 0);  // a run through both halves and many segments
  Bytes again(out.begin() + 20000, out.begin() + 150000);
  out.insert(out.end(), again.begin(), again.end());
  out.insert(out.end(), 70000, 0x90);
  return out;
}

}  // namespace

TEST(LzHuffmanEncoder, EveryLevelRoundTrips) {
  std::vector<Sample> all = samples();
  all.push_back({"across seams", across_seams()});
  for (size_t level = 0; level < 3; ++level)
    for (const auto& sample : all) {
      Bytes stream = encode_lz_huffman(sample.data.data(), sample.data.size(), LEVELS[level]);
      ASSERT_GE(stream.size(), 3u);
      EXPECT_LE(node_count(stream), 629u) << sample.name << " " << LEVEL_NAMES[level];
      ASSERT_EQ(expand(stream), sample.data) << sample.name << " " << LEVEL_NAMES[level];
    }
}

// Harder levels never do worse, and long runs cost next to nothing at any.
TEST(LzHuffmanEncoder, LevelsTradeTimeForSize) {
  Bytes data = across_seams();
  size_t size[3];
  for (size_t level = 0; level < 3; ++level) size[level] = encode_lz_huffman(data.data(), data.size(), LEVELS[level]).size();
  EXPECT_LE(size[1], size[0]);
  EXPECT_LE(size[2], size[1]);
  // 400,000 zeros: 1,569 matches of 255 bytes, none under 11 bits.
  Bytes zeros(400000, 0);
  for (LzHuffmanLevel level : LEVELS) EXPECT_LT(encode_lz_huffman(zeros.data(), zeros.size(), level).size(), 2300u);
}

// The window reaches back exactly 8,192 bytes: a block repeated at that
// distance is found whole; one byte further it is out of reach. The random
// bytes before it cost their own size and a full table.
TEST(LzHuffmanEncoder, MatchesAtTheWindowsEdge) {
  struct Case {
    size_t gap;
    bool found;
  } cases[] = {{8192, true}, {8193, false}};
  for (const Case& c : cases) {
    Bytes data = random_bytes(c.gap, 11);
    data.insert(data.end(), data.begin(), data.begin() + 4000);  // byte i again at i + gap
    for (LzHuffmanLevel level : LEVELS) {
      Bytes stream = encode_lz_huffman(data.data(), data.size(), level);
      EXPECT_EQ(expand(stream), data) << c.gap;
      if (c.found)
        EXPECT_LT(stream.size(), c.gap + 1500) << c.gap;
      else
        EXPECT_GT(stream.size(), data.size()) << c.gap;
    }
  }
}

// Package-merge lengths: a complete code (Kraft sum exactly 1) within the
// limit, as short in total as plain Huffman codes when the limit does not
// bind, and the least total of all codes within it when it does.
TEST(LzHuffmanEncoder, LimitedCodeLengths) {
  auto huffman_total = [](const std::vector<uint64_t>& w) {  // the sum of the merged weights
    std::vector<uint64_t> heap;
    for (uint64_t x : w)
      if (x) heap.push_back(x);
    std::make_heap(heap.begin(), heap.end(), std::greater<>());
    uint64_t total = 0;
    while (heap.size() > 1) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<>());
      uint64_t a = heap.back();
      heap.pop_back();
      std::pop_heap(heap.begin(), heap.end(), std::greater<>());
      uint64_t b = heap.back();
      heap.pop_back();
      total += a + b;
      heap.push_back(a + b);
      std::push_heap(heap.begin(), heap.end(), std::greater<>());
    }
    return total;
  };
  std::vector<uint64_t> fibonacci = {1, 1};
  while (fibonacci.size() < 30) fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
  std::vector<uint64_t> flat(315, 7), mixed(510, 0), skewed(510, 0), two = {0, 5, 0, 9};
  std::mt19937 rng(3);
  for (size_t s = 0; s < mixed.size(); s += 1 + rng() % 3) mixed[s] = 500 + rng() % 500;
  for (size_t s = 0; s < skewed.size(); s += 1 + rng() % 3) skewed[s] = 1 + (rng() % 1000) * (rng() % 1000);
  struct Case {
    const char* name;
    std::vector<uint64_t> weight;
    bool limit_binds;
  } cases[] = {{"two", two, false}, {"flat", flat, false}, {"mixed", mixed, false},
               {"skewed", skewed, true}, {"fibonacci", fibonacci, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> len = lz_huffman_encoding::limited_code_lengths(c.weight, 12);
    double kraft = 0;
    uint64_t total = 0;
    for (size_t s = 0; s < c.weight.size(); ++s) {
      EXPECT_EQ(len[s] != 0, c.weight[s] != 0) << c.name << " " << s;
      EXPECT_LE(len[s], 12u) << c.name;
      if (len[s]) kraft += std::ldexp(1.0, -len[s]);
      total += c.weight[s] * len[s];
    }
    EXPECT_EQ(kraft, 1.0) << c.name;
    if (c.limit_binds)
      EXPECT_GT(total, huffman_total(c.weight)) << c.name;
    else
      EXPECT_EQ(total, huffman_total(c.weight)) << c.name;
  }
  // Where the limit binds, the least total of every complete code within
  // it, found by trying them all.
  const std::vector<uint64_t> small = {16, 1, 8, 2, 4, 3};
  for (unsigned limit : {3u, 4u}) {
    std::vector<uint8_t> len = lz_huffman_encoding::limited_code_lengths(small, limit);
    uint64_t total = 0, least = UINT64_MAX;
    for (size_t s = 0; s < small.size(); ++s) total += small[s] * len[s];
    std::vector<unsigned> l(small.size(), 1);
    for (;;) {
      unsigned kraft = 0;  // in units of 2^-limit
      uint64_t t = 0;
      for (size_t s = 0; s < l.size(); ++s) kraft += 1u << (limit - l[s]), t += small[s] * l[s];
      if (kraft == 1u << limit) least = std::min(least, t);
      size_t k = 0;
      while (k < l.size() && l[k] == limit) l[k++] = 1;
      if (k == l.size()) break;
      ++l[k];
    }
    EXPECT_EQ(total, least) << limit;
  }
}
