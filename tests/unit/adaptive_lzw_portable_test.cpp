// The portable core alone, as the 16-bit build runs it (no fast path),
// held against the host build (core and fast path).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "decoders/adaptive_lzw.h"
#include "encoders/adaptive_lzw_encoder.h"

// The host build, from adaptive_lzw_test.cpp.
harness::Decoder host_adaptive_lzw_decoder(uint8_t* workspace);

namespace {

using harness::Bytes;

harness::Decoder portable_decoder(uint8_t* w) {
  return {[w] { AdaptiveLzwDecoder::reset(w); },
          [w](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room, uint16_t final) {
            return AdaptiveLzwDecoder::expand_core(in, avail, out, room, w, final);
          }};
}

struct Case {
  std::string name;
  Bytes stream;
};

// Words, numbers and short runs with escape bytes: long strings in a full
// dictionary, in both layouts.
Bytes text_like(size_t size, std::mt19937& rng) {
  static const char* words[] = {"the ", "member ", "decoder ", "of ", "and ", "stream ", "0x90 ", "phrase ",
                                "\r\n", "table ", "width ", "    ", "dictionary ", "age ", "=====", "run "};
  Bytes out;
  while (out.size() < size) {
    uint32_t r = rng() % 100;
    if (r < 80) {
      const char* w = words[rng() % (sizeof words / sizeof *words)];
      out.insert(out.end(), w, w + std::strlen(w));
    } else if (r < 90) {
      for (int n = static_cast<int>(rng() % 6); n >= 0; --n) out.push_back(static_cast<uint8_t>('0' + rng() % 10));
    } else if (r < 95) {
      out.insert(out.end(), 3 + rng() % 300, static_cast<uint8_t>(rng() % 4 ? ' ' : 0x90));
    } else {
      out.push_back(0x90);
    }
  }
  out.resize(size);
  return out;
}

// Blocks of random bytes, records and text in turn: the layout switches
// back and forth while the dictionary is full.
Bytes mixed(size_t size, std::mt19937& rng) {
  Bytes out;
  while (out.size() < size) {
    size_t n = 2000 + rng() % 20000;
    switch (rng() % 3) {
      case 0:
        for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(rng()));
        break;
      case 1: {
        uint32_t a = rng();
        for (size_t i = 0; i < n; i += 4) {
          a += rng() % 16;
          for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(a >> (8 * k)));
        }
        break;
      }
      default: {
        Bytes t = text_like(n, rng);
        out.insert(out.end(), t.begin(), t.end());
      }
    }
  }
  out.resize(size);
  return out;
}

// Framed codes of random tokens: phrase codes mostly among those assigned,
// sometimes the next one or far above, so that damaged prefixes, codes past
// the dictionary and loops among replaced entries all come up.
Bytes random_tokens(size_t count, std::mt19937& rng) {
  AdaptiveLzwTokenWriter w;
  for (size_t i = 0; i < count; ++i) {
    uint32_t r = rng() % 100;
    uint16_t last = w.last_code();
    uint16_t top = static_cast<uint16_t>((1u << w.code_width()) - (w.phrase_rich() ? 257u : 1u));
    if (r < 40 || last == 0) {
      w.put(static_cast<int16_t>(~(rng() % 256)));
    } else if (r < 97) {
      w.put(static_cast<int16_t>(1 + rng() % last));
    } else if (top > last) {
      w.put(static_cast<int16_t>(last + 1 + rng() % (top - last)));
    }
  }
  return rng() % 2 ? w.finish() : w.unterminated();
}

std::vector<Case> cases(AdaptiveLzwStats& sound) {
  std::mt19937 rng(17);
  std::vector<Case> all;
  auto add_sound = [&](std::string name, const Bytes& data) {
    AdaptiveLzwStats stats;
    all.push_back({name, encode_adaptive_lzw(data.data(), data.size(), &stats)});
    sound.replacements += stats.replacements;
    sound.switches_to_phrase_rich += stats.switches_to_phrase_rich;
    sound.switches_to_literal_rich += stats.switches_to_literal_rich;
  };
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
    add_sound("sound kind " + std::to_string(kind), data);
  }
  add_sound("sound text 1 MB", text_like(1u << 20, rng));
  add_sound("sound mixed 700 KB", mixed(700000, rng));
  const size_t sound_count = all.size();

  // Damaged: flipped bits (early, and late in a full dictionary), a cut
  // without the end token, and a sound start followed by junk.
  for (size_t i = 0; i < sound_count; ++i) {
    Bytes s = all[i].stream;
    for (int k = 0; k < 3; ++k) s[s.size() / 4 + rng() % (s.size() * 3 / 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
    all.push_back({all[i].name + ", bits flipped", s});
    Bytes cut(all[i].stream.begin(), all[i].stream.begin() + static_cast<long>(all[i].stream.size() * 2 / 3));
    all.push_back({all[i].name + ", cut", cut});
    Bytes junk(all[i].stream.begin(), all[i].stream.begin() + static_cast<long>(all[i].stream.size() / 2));
    for (int k = 0; k < 30000; ++k) junk.push_back(static_cast<uint8_t>(rng()));
    all.push_back({all[i].name + ", junk behind", junk});
  }
  for (int i = 0; i < 4; ++i) all.push_back({"random tokens " + std::to_string(i), random_tokens(60000 + rng() % 200000, rng)});
  // Random bytes.
  for (int i = 0; i < 20; ++i) {
    Bytes junk(1 + rng() % 20000);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    all.push_back({"random bytes " + std::to_string(i), junk});
  }
  return all;
}

// Both builds on one workspace each, prefilled alike: with random bytes, or
// with what decoding another stream left (`before`, decoded first).
TEST(AdaptiveLzwPortable, SameAsHostBuild) {
  AdaptiveLzwStats sound;
  const std::vector<Case> all = cases(sound);
  // The sound streams do fill the dictionary and switch layouts both ways.
  ASSERT_GT(sound.replacements, 0u);
  ASSERT_GT(sound.switches_to_phrase_rich, 0u);
  ASSERT_GT(sound.switches_to_literal_rich, 0u);

  std::vector<harness::Schedule> schedules = harness::standard_schedules();
  schedules.push_back({"bytewise-one-room", {1}, {1}});
  schedules.push_back(harness::random_schedule(5, 300));
  std::mt19937 rng(23);
  for (size_t i = 0; i < all.size(); ++i) {
    for (const auto& s : schedules) {
      // One byte of room is outside what the pipeline offers: only the
      // shorter streams take it.
      if (s.rooms[0] == 1 && all[i].stream.size() > 100000) continue;
      Bytes fill(AdaptiveLzwDecoder::WORKSPACE_SIZE);
      for (auto& b : fill) b = static_cast<uint8_t>(rng());
      const Bytes* before = rng() % 3 == 0 ? &all[rng() % all.size()].stream : nullptr;
      harness::Outcome got[2];
      for (int build = 0; build < 2; ++build) {
        Bytes ws = fill;
        harness::Decoder d = build == 0 ? host_adaptive_lzw_decoder(ws.data()) : portable_decoder(ws.data());
        if (before != nullptr) harness::run(d, *before, schedules[0], uint64_t{1} << 24);
        got[build] = harness::run(d, all[i].stream, s, uint64_t{1} << 28);
      }
      const std::string where = all[i].name + " / " + s.name + (before ? " / after another" : "");
      ASSERT_EQ(got[0].done, got[1].done) << where;
      ASSERT_EQ(got[0].consumed, got[1].consumed) << where;
      ASSERT_EQ(got[0].calls, got[1].calls) << where;
      ASSERT_TRUE(got[0].output == got[1].output) << where;
      ASSERT_TRUE(got[0].problem.empty()) << where << ": " << got[0].problem;
    }
  }
}

}  // namespace
