// The decoder as the 16-bit build compiles it (16-bit locals, no host
// shortcuts), under another name, held against the host build.
#define SFX_PORTABLE_ONLY 1
#define AdaptiveLzwDecoder PortableAdaptiveLzwDecoder
#include "decoders/adaptive_lzw.cpp"
#undef AdaptiveLzwDecoder

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder_harness.h"
#include "encoders/adaptive_lzw_encoder.h"

// The host build, from adaptive_lzw_test.cpp (its header cannot come in here
// under its own name).
harness::Decoder host_adaptive_lzw_decoder(uint8_t* workspace);

namespace {

using harness::Bytes;

harness::Decoder portable_decoder(uint8_t* w) {
  using D = PortableAdaptiveLzwDecoder;
  return {[w] { D::reset(w); },
          [w](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room, uint16_t final) {
            return D::expand(in, avail, out, room, w, final);
          }};
}

harness::Outcome run_with(harness::Decoder (*make)(uint8_t*), const Bytes& stream,
                          const harness::Schedule& schedule, uint8_t fill) {
  Bytes ws(PortableAdaptiveLzwDecoder::WORKSPACE_SIZE, fill);
  return harness::run(make(ws.data()), stream, schedule, uint64_t{1} << 28);
}

TEST(AdaptiveLzwPortable, SameAsHostBuild) {
  std::mt19937 rng(17);
  std::vector<Bytes> streams;
  // Sound streams of varied data, long enough to replace entries.
  for (int kind = 0; kind < 5; ++kind) {
    Bytes data(kind >= 3 ? 300000 : 120000);
    for (size_t i = 0; i < data.size(); ++i) {
      switch (kind) {
        case 0: data[i] = static_cast<uint8_t>("the 0x90 code table "[rng() % 20]); break;
        case 1: data[i] = static_cast<uint8_t>(rng() % 7 == 0 ? 0x90 : rng() % 16); break;
        case 2: data[i] = static_cast<uint8_t>(i / (1 + rng() % 300)); break;
        case 3: data[i] = static_cast<uint8_t>((i % 5000 < 2500) ? rng() : "abcab"[i % 5]); break;
        default:
          // Layout switches in a full dictionary: random bytes, then short
          // runs of a few letters, whose escape bytes fill the strings of
          // the tokens at which the layout turns.
          if (i / 4000 % 2 == 0) {
            data[i] = static_cast<uint8_t>(rng());
          } else {
            uint8_t letter = static_cast<uint8_t>("wxyz"[rng() % 4]);
            for (size_t n = 3 + rng() % 4; n > 0 && i < data.size(); --n) data[i++] = letter;
            --i;
          }
          break;
      }
    }
    streams.push_back(encode_adaptive_lzw(data.data(), data.size()));
  }
  // Random bytes: damaged streams of every kind.
  for (int i = 0; i < 20; ++i) {
    Bytes junk(1 + rng() % 20000);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    streams.push_back(junk);
  }
  std::vector<harness::Schedule> schedules = {{"whole", {65024}, {4096}},
                                              {"bytewise-one-room", {1}, {1}},
                                              harness::random_schedule(5, 300)};
  for (size_t i = 0; i < streams.size(); ++i) {
    for (const auto& s : schedules) {
      if (s.rooms[0] == 1 && streams[i].size() > 30000) continue;  // slow, and covered elsewhere
      uint8_t fill = static_cast<uint8_t>(rng());
      auto host = run_with(host_adaptive_lzw_decoder, streams[i], s, fill);
      auto portable = run_with(portable_decoder, streams[i], s, fill);
      ASSERT_EQ(host.done, portable.done) << i << " " << s.name;
      ASSERT_EQ(host.consumed, portable.consumed) << i << " " << s.name;
      ASSERT_EQ(host.calls, portable.calls) << i << " " << s.name;
      ASSERT_TRUE(host.output == portable.output) << i << " " << s.name;
    }
  }
}

}  // namespace
