// The host build (core and fast path, with its context) and the 16-bit
// build's fast path (with the workspace's tail as its context) against the
// portable core: the same output, consumption and
// completion call by call, on sound, random and damaged streams of up to
// 1 MB, under varied splits, in workspaces and contexts left full of junk
// by whatever ran before.
#include <gtest/gtest.h>

#include <random>

#include "encoders/lz_huffman_encoder.h"
#include "lz_huffman_support.h"

using harness::Bytes;
using lz_huffman::Build;
using lz_huffman::Tree;
using lz_huffman::Workspace;

namespace {

// Text of words with a skewed frequency, as logs and documents have.
Bytes text(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) {
    std::string w;
    for (unsigned n = 2 + rng() % 9; n > 0; --n) w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
  }
  Bytes out;
  while (out.size() < size) {
    const std::string& w = words[std::min<size_t>(rng() % 400, rng() % 400)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

// Random bytes with copies from up to 9,000 back: every distance, short and
// long periods, some matches reaching past the window.
Bytes binary(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    if (out.size() > 16 && rng() % 3 != 0) {
      size_t distance = 1 + rng() % std::min<size_t>(out.size(), rng() % 4 == 0 ? 9000 : 24);
      for (unsigned n = 3 + rng() % 300; n > 0; --n) out.push_back(out[out.size() - distance]);
    } else {
      for (unsigned n = 1 + rng() % 20; n > 0; --n) out.push_back(static_cast<uint8_t>(rng() % (rng() % 2 ? 256 : 8)));
    }
  }
  out.resize(size);
  return out;
}

// A table of random symbols (with or without the end code), then random bits.
Bytes random_stream(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned> syms;
  for (unsigned s = 0; s <= 509; ++s)
    if (s != 256 && rng() % 3 == 0) syms.push_back(s);
  if (seed % 2) syms.push_back(256);
  std::shuffle(syms.begin(), syms.end(), rng);
  if (seed % 3 == 0) syms.resize(std::min<size_t>(syms.size(), 40));  // codes far longer than any look-up
  Tree t = seed % 3 == 0 ? Tree::chain(syms) : Tree::balanced(syms);
  lz_huffman::BitWriter w;
  t.write_table(w);
  while (w.bytes.size() < size) w.put(rng() & 0xFF, 8);
  return w.finish();
}

// Bits flipped, a stretch zeroed, or the stream cut short.
Bytes damaged(Bytes s, uint32_t seed) {
  std::mt19937 rng(seed);
  switch (seed % 3) {
    case 0:
      for (int i = 0; i < 20; ++i) s[rng() % s.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      break;
    case 1: {
      size_t at = rng() % s.size(), n = std::min<size_t>(s.size() - at, 1 + rng() % 64);
      std::fill(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + n), 0);
      break;
    }
    default:
      s.resize(rng() % s.size());
  }
  return s;
}

// Junk where the state and the context's cache live, the cache claiming to
// be this workspace's look-up.
void prefill(Workspace& ws, uint32_t seed) {
  std::mt19937 rng(seed);
  for (uint8_t& b : ws.block) b = static_cast<uint8_t>(rng());
  for (uint8_t& b : ws.context->storage) b = static_cast<uint8_t>(rng());
  ws.context->owner = ws.data();
  ws.context->content = CacheContent::LzHuffmanLookup;
  ws.tail->owner = ws.data();
  ws.tail->content = CacheContent::LzHuffmanCodes;
}

void expect_agreement(const Bytes& stream, const std::vector<harness::Schedule>& schedules, uint32_t seed,
                      const std::string& what) {
  for (const auto& s : schedules)
    for (Build build : {Build::Fast, Build::Dos16}) {
      Workspace fast, portable;
      prefill(fast, seed);
      prefill(portable, seed + 1);
      ASSERT_EQ(lz_huffman::lockstep(lz_huffman::decoder(fast, build),
                                     lz_huffman::decoder(portable, Build::Portable), stream, s),
                "")
          << what << (build == Build::Dos16 ? " (16-bit path)" : "");
    }
}

std::vector<harness::Schedule> large_schedules(uint32_t seed) {
  return {{"whole", {65024}, {4096}},
          {"buffer-1024", {1024}, {4096, 3596, 501, 2000}},
          harness::random_schedule(seed, 4000),
          harness::random_schedule(seed + 1, 300)};
}

}  // namespace

TEST(LzHuffmanAgreement, SoundStreamsUpTo1MB) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"text", text(1u << 20, 1)},
      {"binary", binary(1u << 20, 2)},
      {"one byte", Bytes(300000, 'x')},
      {"short text", text(70000, 3)},
  };
  for (const auto& c : cases) {
    Bytes stream = encode_lz_huffman(c.data.data(), c.data.size());
    Workspace ws;
    harness::Outcome r = harness::run(lz_huffman::decoder(ws), stream, harness::random_schedule(5, 4000));
    ASSERT_TRUE(r.done) << c.name;
    ASSERT_EQ(r.output, c.data) << c.name;
    expect_agreement(stream, large_schedules(10), 11, c.name);
  }
  // Every split, down to a byte, on a stream of a few calls' output.
  Bytes small = text(40000, 4);
  expect_agreement(encode_lz_huffman(small.data(), small.size()), harness::standard_schedules(), 12, "bytewise");
}

TEST(LzHuffmanAgreement, RandomStreamsUpTo1MB) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const size_t size = seed <= 2 ? (1u << 20) : 20000u * seed;
    expect_agreement(random_stream(size, seed), large_schedules(seed), seed, "random " + std::to_string(seed));
  }
}

TEST(LzHuffmanAgreement, DamagedStreamsUpTo1MB) {
  Bytes data = text(1u << 20, 7);
  const Bytes sound = encode_lz_huffman(data.data(), data.size());
  Bytes small = binary(30000, 8);
  const Bytes sound_small = encode_lz_huffman(small.data(), small.size());
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    expect_agreement(damaged(sound, seed), large_schedules(seed), seed, "damaged " + std::to_string(seed));
    expect_agreement(damaged(sound_small, seed), harness::standard_schedules(), seed,
                     "damaged small " + std::to_string(seed));
  }
}
