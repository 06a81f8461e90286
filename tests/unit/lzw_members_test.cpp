// Members expanded side by side: workspaces in one thread taking turns call
// by call with one decoder context between them (whose cache only one member
// can hold at a time), and members on threads of their own. Each must give
// its own bytes whatever the others do; the members are long enough that
// strings are made early and used megabytes later.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "decoders/adaptive_lzw.h"
#include "decoders/lzw.h"
#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lzw_encoder.h"
#include "lzw_test_support.h"

using harness::Bytes;

namespace {

struct Member {
  Bytes data, stream, output;
  Bytes workspace = Bytes(lzw_test::BLOCK_BYTES, 0x5A);
  size_t consumed = 0;
  bool done = false;

  DecoderContext* context;
  bool adaptive;  // method 10 rather than 9

  Member(Bytes d, DecoderContext* c, bool method10 = false)
      : data(std::move(d)),
        stream(method10 ? encode_adaptive_lzw(data.data(), data.size())
                        : encode_lzw(data.data(), data.size(), 13, false)),
        context(c),
        adaptive(method10) {
    if (adaptive)
      AdaptiveLzwDecoder::reset(workspace.data());
    else
      LzwDecoder::reset(workspace.data(), 13, 0, context);
  }
  // One pipeline-like call: at most 4,096 bytes of input and of room.
  void step() {
    uint8_t room_bytes[4096];
    size_t left = stream.size() - consumed;
    uint16_t avail = static_cast<uint16_t>(left < 4096 ? left : 4096);
    uint16_t final = avail == left ? 1 : 0;
    uint16_t room = sizeof room_bytes;
    uint8_t r = adaptive ? AdaptiveLzwDecoder::expand(stream.data() + consumed, avail, room_bytes, room,
                                                      workspace.data(), final, context)
                         : LzwDecoder::expand(stream.data() + consumed, avail, room_bytes, room, workspace.data(),
                                              final, context);
    consumed += avail;
    output.insert(output.end(), room_bytes, room_bytes + room);
    done = r == 1;
  }
  void run() {
    while (!done) step();
  }
};

Bytes words(size_t size, uint32_t seed) { return lzw_test::make_text(size, seed); }

}  // namespace

TEST(LzwMembers, TakingTurnsAndOnThreads) {
  HostDecoderContext shared;
  Member a(words(3u << 20, 1), &shared), b(words(2u << 20, 2), &shared), g(words(2u << 20, 7), &shared, true);
  while (!a.done || !b.done || !g.done) {
    if (!a.done) a.step();
    if (!b.done) b.step();
    if (!g.done) g.step();
  }
  EXPECT_TRUE(a.output == a.data);
  EXPECT_TRUE(b.output == b.data);
  EXPECT_TRUE(g.output == g.data);

  // A member reset half-way through another's run takes the cache over; the
  // first goes on without it.
  Member c(words(1u << 20, 3), &shared), d(words(1u << 20, 4), &shared);
  for (int i = 0; i < 100 && !c.done; ++i) c.step();
  d.run();
  c.run();
  EXPECT_TRUE(c.output == c.data);
  EXPECT_TRUE(d.output == d.data);

  HostDecoderContext mine, theirs;
  Member e(words(2u << 20, 5), &mine), f(lzw_test::make_binary(2u << 20, 6), &theirs);
  std::thread te([&] { e.run(); }), tf([&] { f.run(); });
  te.join();
  tf.join();
  EXPECT_TRUE(e.output == e.data);
  EXPECT_TRUE(f.output == f.data);
}

// Long runs and short patterns, the whole repeated: strings made in the first
// copy are used again megabytes later, and again soon after that.
TEST(LzwMembers, LongStringsUsedAgainFarApart) {
  Bytes base;
  for (int i = 1; i <= 250; ++i) {
    base.insert(base.end(), static_cast<size_t>(1000 + i * 37), 'z');
    for (int k = 0; k < 3000 + i * 11; ++k) base.push_back(static_cast<uint8_t>("abcab\n"[k % 6]));
    for (char ch : std::to_string(100000 + i)) base.push_back(static_cast<uint8_t>(ch));
  }
  Bytes data = base;
  for (int copy = 0; copy < 2; ++copy) data.insert(data.end(), base.begin(), base.end());
  HostDecoderContext context;
  Member m(data, &context);
  m.run();
  EXPECT_TRUE(m.output == m.data);
}

// A context whose cache is too small for the host's fast paths (as the DOS
// build's is) leaves methods 9 and 10 to their cores: the same output, and
// nothing written past the cache.
TEST(LzwMembers, ACacheTooSmallLeavesTheCoreAlone) {
  struct Small {
    alignas(16) uint8_t room[4096];
    uint8_t guard[64];
  } small;
  std::memset(small.guard, 0xA5, sizeof small.guard);
  DecoderContext context;
  context.cache = small.room;
  context.cache_bytes = sizeof small.room;
  Member m9(words(1u << 20, 8), &context), m10(words(1u << 20, 9), &context, true);
  m9.run();
  m10.run();
  EXPECT_TRUE(m9.output == m9.data);
  EXPECT_TRUE(m10.output == m10.data);
  EXPECT_EQ(context.content, CacheContent::Nothing);
  for (uint8_t b : small.guard) ASSERT_EQ(b, 0xA5);
}
