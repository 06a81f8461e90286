// Members expanded side by side: two workspaces in one thread, taking turns
// call by call, and members on threads of their own. Each must give its own
// bytes whatever the other does; the members are long enough that strings
// are made early and used megabytes later.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "decoders/lzw.h"
#include "encoders/lzw_encoder.h"
#include "lzw_test_support.h"

using harness::Bytes;

namespace {

struct Member {
  Bytes data, stream, output;
  Bytes workspace = Bytes(lzw_test::BLOCK_BYTES, 0x5A);
  size_t consumed = 0;
  bool done = false;

  explicit Member(Bytes d) : data(std::move(d)), stream(encode_lzw(data.data(), data.size(), 13, false)) {
    LzwDecoder::reset(workspace.data(), 13, 0);
  }
  // One pipeline-like call: at most 4,096 bytes of input and of room.
  void step() {
    uint8_t room_bytes[4096];
    size_t left = stream.size() - consumed;
    uint16_t avail = static_cast<uint16_t>(left < 4096 ? left : 4096);
    uint16_t final = avail == left ? 1 : 0;
    uint16_t room = sizeof room_bytes;
    uint8_t r = LzwDecoder::expand(stream.data() + consumed, avail, room_bytes, room, workspace.data(), final);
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
  Member a(words(3u << 20, 1)), b(words(2u << 20, 2));
  while (!a.done || !b.done) {
    if (!a.done) a.step();
    if (!b.done) b.step();
  }
  EXPECT_TRUE(a.output == a.data);
  EXPECT_TRUE(b.output == b.data);

  // A member reset again half-way through another's run takes over nothing
  // of it.
  Member c(words(1u << 20, 3)), d(words(1u << 20, 4));
  for (int i = 0; i < 100 && !c.done; ++i) c.step();
  d.run();
  c.run();
  EXPECT_TRUE(c.output == c.data);
  EXPECT_TRUE(d.output == d.data);

  Member e(words(2u << 20, 5)), f(lzw_test::make_binary(2u << 20, 6));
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
  Member m(data);
  m.run();
  EXPECT_TRUE(m.output == m.data);
}
