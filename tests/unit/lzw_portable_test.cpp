// The LZW decoder as the 16-bit build runs it (the core alone, no fast
// path) held against the host build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder_harness.h"
#include "decoders/lzw.h"
#include "encoders/lzw_encoder.h"
#include "lzw_test_data.h"

// The host build, from lzw_test.cpp.
harness::Decoder host_lzw_decoder(uint8_t* workspace, uint16_t max_width, uint16_t run_length);

namespace {

using harness::Bytes;

// Captures the workspace as a bare pointer, so the buffer must outlive the returned decoder. Reset
// gets no context here, where host_lzw_decoder passes one that it keeps alive in its lambdas.
harness::Decoder portable_decoder(uint8_t* w, uint16_t max_width, uint16_t run_length) {
  return {[=] { LzwDecoder::reset(w, max_width, run_length, nullptr); },
          [w](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room, uint16_t final) {
            return LzwDecoder::expand_core(in, avail, out, room, w, final);
          }};
}

// One input with the arguments reset needs for it; run_length is 0 or 1, and bytes holds codes
// only, with no width byte in front.
struct Stream {
  Bytes bytes;
  uint16_t max_width;
  uint16_t run_length;
};

// Sound streams of up to 1 MB (clear codes, full tables, long strings), the
// same with bytes changed or cut short, and random bytes.
std::vector<Stream> streams() {
  // The fixed seed keeps the damage repeatable, so the index printed by a failed check leads back
  // to the same stream.
  std::mt19937 rng(29);
  std::vector<Stream> out;
  auto add_lzw = [&](const Bytes& data, unsigned width, bool rle) {
    Bytes s = encode_lzw(data.data(), data.size(), width, rle);
    if (rle) s.erase(s.begin());  // the width byte is reset's argument
    out.push_back({s, static_cast<uint16_t>(width), static_cast<uint16_t>(rle)});
  };
  add_lzw(lzw_test::make_text(1 << 20, 1), 13, false);
  add_lzw(lzw_test::make_binary(600000, 2), 13, false);
  add_lzw(lzw_test::make_repetitive(300000), 13, false);
  add_lzw(lzw_test::make_random(200000, 3), 13, false);
  add_lzw(lzw_test::make_text(200000, 4), 10, false);
  add_lzw(lzw_test::make_binary(200000, 5), 9, false);
  add_lzw(lzw_test::make_binary(300000, 6), 12, true);
  add_lzw(lzw_test::make_repetitive(100000), 11, true);
  // Taken before the loop appends to out: testing against out.size() would damage the damaged
  // streams in turn and never end.
  const size_t sound = out.size();
  for (size_t i = 0; i < sound; ++i) {
    Stream damaged = out[i];
    // Stream i gets i + 1 hits, and the XOR value is 1 to 255, never 0, so each hit changes its
    // byte.
    for (int k = 0; k < 1 + static_cast<int>(i); ++k)
      damaged.bytes[rng() % damaged.bytes.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    out.push_back(damaged);
    Stream cut = out[i];
    // Keeps one to nine tenths: 1000 bytes with a factor of 3 leave 300.
    cut.bytes.resize(cut.bytes.size() * (1 + rng() % 9) / 10);
    out.push_back(cut);
  }
  for (int i = 0; i < 12; ++i) {
    Bytes junk(1 + rng() % 30000);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    // Widths cycle through 9 to 13 and each third stream has run lengths on: i = 3 gives width 12
    // with them.
    out.push_back({junk, static_cast<uint16_t>(9 + i % 5), static_cast<uint16_t>(i % 3 == 0)});
  }
  return out;
}

harness::Outcome run_with(harness::Decoder (*make)(uint8_t*, uint16_t, uint16_t), const Stream& s,
                          const harness::Schedule& schedule, uint8_t fill) {
  // A new workspace for each run, so nothing carries over from the previous one; it lives until
  // the run returns.
  Bytes ws(DECODER_WORKSPACE_PARAGRAPHS * 16, fill);
  return harness::run(make(ws.data(), s.max_width, s.run_length), s.bytes, schedule, uint64_t{1} << 26);
}

TEST(LzwPortable, SameAsHostBuild) {
  std::mt19937 rng(31);
  const auto all = streams();
  std::vector<harness::Schedule> schedules = harness::standard_schedules();
  for (uint32_t seed = 1; seed <= 3; ++seed) schedules.push_back(harness::random_schedule(seed, 20000));
  for (size_t i = 0; i < all.size(); ++i) {
    for (const auto& s : schedules) {
      // Tiny chunks on long streams are slow; the random schedules split them too.
      if (all[i].bytes.size() > 40000 && (s.name.rfind("bytewise", 0) == 0 || s.name == "odd-chunks")) continue;
      // Drawn once for the pair, so both builds start from identical leftovers and a mismatch
      // can't come from the fill.
      const uint8_t fill = static_cast<uint8_t>(rng());
      auto host = run_with(host_lzw_decoder, all[i], s, fill);
      auto portable = run_with(portable_decoder, all[i], s, fill);
      // Damaged streams need not finish well; the two builds only have to agree.
      ASSERT_EQ(host.done, portable.done) << i << " " << s.name;
      ASSERT_EQ(host.consumed, portable.consumed) << i << " " << s.name;
      // Equal call counts catch a build that suspends at other points yet ends with the same
      // bytes.
      ASSERT_EQ(host.calls, portable.calls) << i << " " << s.name;
      ASSERT_EQ(host.problem, portable.problem) << i << " " << s.name;
      ASSERT_TRUE(host.output == portable.output) << i << " " << s.name;
    }
  }
}

}  // namespace
