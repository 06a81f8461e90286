#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "decoder_harness.h"
#include "decoders/adaptive_lzw.h"
#include "decoders/adaptive_lzw_state.h"
#include "decoders/host/adaptive_lzw_fast.h"
#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/run_length_encoder.h"

harness::Decoder host_adaptive_lzw_decoder(uint8_t* w) {
  auto context = std::make_shared<HostDecoderContext>();
  return {[w] { AdaptiveLzwDecoder::reset(w); },
          [w, context](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room, uint16_t final) {
            return AdaptiveLzwDecoder::expand(in, avail, out, room, w, final, context.get());
          }};
}

namespace {

using harness::Bytes;
using Alzw = AdaptiveLzwDecoder;

constexpr int16_t lit(uint8_t b) { return static_cast<int16_t>(~b); }

// Exactly the decoder's size, so the sanitizer build catches any access past
// the defined layout.
struct Workspace {
  explicit Workspace(uint8_t fill = 0) : bytes(Alzw::WORKSPACE_SIZE, fill) {}
  uint8_t* data() { return bytes.data(); }
  DecoderContext* fast() { return context.get(); }  // the host's fast path runs with it
  AdaptiveLzwState state() const {
    AdaptiveLzwState st;
    std::memcpy(&st, bytes.data(), sizeof st);
    return st;
  }
  uint8_t age(uint16_t code) const { return bytes[offsetof(AdaptiveLzwWorkspace, age) + code]; }
  int16_t prefix(uint16_t code) const {
    int16_t v;
    std::memcpy(&v, bytes.data() + offsetof(AdaptiveLzwWorkspace, prefix_token) + 2 * code, 2);
    return v;
  }
  uint8_t suffix(uint16_t code) const { return bytes[offsetof(AdaptiveLzwWorkspace, suffix_byte) + code]; }
  Bytes bytes;
  std::shared_ptr<DecoderContext> context = std::make_shared<HostDecoderContext>();
};

harness::Decoder decoder_on(Workspace& ws) { return host_adaptive_lzw_decoder(ws.data()); }

struct Call {
  Bytes output;
  uint16_t consumed;
  uint8_t done;
};

// One call on a workspace already reset or carried over.
Call expand_once(Workspace& ws, const Bytes& in, uint16_t room, uint16_t final) {
  Bytes out(room);
  uint16_t avail = static_cast<uint16_t>(in.size()), r = room;
  uint8_t done = Alzw::expand(in.empty() ? nullptr : in.data(), avail, out.data(), r, ws.data(), final, ws.fast());
  out.resize(r);
  return {out, avail, done};
}

// Resets, then offers the whole stream with final 0 until the decoder waits
// for more input: the state then stands after the last complete token.
Bytes feed_unterminated(Workspace& ws, const Bytes& stream) {
  Alzw::reset(ws.data());
  Bytes out;
  size_t pos = 0;
  for (;;) {
    size_t n = std::min<size_t>(stream.size() - pos, 65000);
    Call r = expand_once(ws, Bytes(stream.begin() + pos, stream.begin() + pos + n), 4096, 0);
    EXPECT_EQ(r.done, 0);
    out.insert(out.end(), r.output.begin(), r.output.end());
    pos += r.consumed;
    uint16_t rp = ws.state().resume_point;
    if (pos == stream.size() && (rp == 1 || rp == 2 || rp == 5 || rp == 6)) return out;
  }
}

Call decode_all(const Bytes& in, uint16_t final = 1, uint8_t fill = 0) {
  Workspace ws(fill);
  Alzw::reset(ws.data());
  return expand_once(ws, in, 4096, final);
}

Bytes tokens_to_stream(std::initializer_list<int16_t> tokens, bool terminated = true) {
  AdaptiveLzwTokenWriter w;
  for (int16_t t : tokens) w.put(t);
  return terminated ? w.finish() : w.unterminated();
}

Bytes text_data(size_t size, uint32_t seed) {
  static const char* words[] = {"the ", "archive ", "member ", "decoder ", "of ", "and ", "a ",
                                "stream ", "phrase ", "code ", "width ", "table ", "byte ",
                                "\r\n", "compressed ", "run ", "length ", "dictionary ", "age "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

Bytes random_data(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Little-endian records with slowly changing fields, like tables in an
// executable.
Bytes binary_data(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  uint32_t a = 0x1000, b = 0;
  while (out.size() < size) {
    a += rng() % 16;
    if (rng() % 8 == 0) b = rng();
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(a >> (8 * i)));
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(b >> (8 * i)));
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(rng() % 3));
  }
  out.resize(size);
  return out;
}

Bytes runs_data(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    uint8_t b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x90 : rng());
    size_t n = 1 + rng() % (rng() % 4 == 0 ? 2000 : 6);
    out.insert(out.end(), n, b);
  }
  out.resize(size);
  return out;
}

Bytes escape_heavy_data(size_t size, uint32_t seed) {
  static const uint8_t alphabet[] = {0x90, 0x90, 0x90, 0x00, 0x01, 0x02, 0x03, 'A', 0xFF};
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = alphabet[rng() % sizeof alphabet];
  return out;
}

// Compressible and random stretches in turn: the layout switches both ways.
Bytes mixed_data(size_t size, uint32_t seed) {
  Bytes out;
  uint32_t part = seed;
  while (out.size() < size) {
    Bytes piece = (part % 2) ? random_data(6000, part) : text_data(20000, part);
    out.insert(out.end(), piece.begin(), piece.end());
    ++part;
  }
  out.resize(size);
  return out;
}

// ---------------------------------------------------------------------------

TEST(AdaptiveLzw, WorkedExamples) {
  struct Case {
    const char* name;
    Bytes in;
    uint16_t final;
    Bytes out;
    uint16_t consumed;
    uint8_t done;
  } cases[] = {
      {"two literals and a phrase", {0x82, 0x08, 0x1D}, 1, {0x41, 0x42, 0x41, 0x42}, 3, 1},
      {"end at once", {0x01}, 1, {}, 1, 1},
      {"bytes behind the end are consumed", {0x01, 0x55, 0xAA}, 0, {}, 3, 1},
      {"unassigned phrase code is 0xFF", {0x03}, 1, {0xFF}, 1, 1},
      {"unassigned phrase code, more to come", {0x03}, 0, {0xFF}, 1, 0},
      {"no input, final", {}, 1, {}, 0, 1},
      {"no input, not final", {}, 0, {}, 0, 0},
  };
  for (const auto& c : cases) {
    Call r = decode_all(c.in, c.final);
    EXPECT_EQ(r.output, c.out) << c.name;
    EXPECT_EQ(r.consumed, c.consumed) << c.name;
    EXPECT_EQ(r.done, c.done) << c.name;
  }
  Workspace ws(0xA5);
  Alzw::reset(ws.data());
  EXPECT_EQ(expand_once(ws, {}, 4096, 0).done, 0);
  EXPECT_EQ(ws.state().resume_point + 0, 1);
}

TEST(AdaptiveLzw, ResetSetsItsFieldsAndKeepsTheRest) {
  Workspace ws(0xEE);
  Alzw::reset(ws.data());
  AdaptiveLzwState st = ws.state();
  EXPECT_EQ(st.codes.width + 0, 1);
  EXPECT_EQ(st.codes.limit + 0, 2);
  EXPECT_EQ(st.codes.mode + 0, adaptive_lzw_codes::LiteralRich);
  EXPECT_EQ(st.codes.last + 0, 0);
  EXPECT_EQ(st.previous_token + 0, 0);
  EXPECT_EQ(st.search_start + 0, 1);
  EXPECT_EQ(st.stack_depth + 0, 0);
  EXPECT_EQ(st.history.phrase_count + 0, 0);
  EXPECT_EQ(st.history.next + 0, 0);
  EXPECT_EQ(st.escape_pending + 0, 0);
  EXPECT_EQ(st.bit_position + 0, 0);
  EXPECT_EQ(st.resume_point + 0, 0);
  EXPECT_EQ(st.repeat_pending + 0, 0xEEEE);
  EXPECT_EQ(st.last_byte + 0, 0xEEEE);
  for (uint16_t i = 0; i < adaptive_lzw_codes::HISTORY_LENGTH; ++i)
    ASSERT_EQ(ws.bytes[offsetof(AdaptiveLzwWorkspace, code_history) + i], 0);
  EXPECT_EQ(ws.age(7), 0xEE);
  EXPECT_EQ(ws.bytes[offsetof(AdaptiveLzwWorkspace, string_stack)], 0xEE);
}

// The run-length stage sees the strings of all tokens as one sequence.
TEST(AdaptiveLzw, RunLengthStageAcrossTokens) {
  const uint8_t A = 'A', B = 'B', C = 'C', E = RLE_ESCAPE;
  struct Case {
    const char* name;
    std::initializer_list<int16_t> tokens;
    Bytes out;
  } cases[] = {
      {"escape and count as literals", {lit(A), lit(E), lit(5)}, {A, A, A, A, A}},
      {"count 1 adds nothing", {lit(A), lit(E), lit(1), lit(B)}, {A, B}},
      {"literal escape keeps last_byte",
       {lit(A), lit(E), lit(0), lit(E), lit(3)},
       {A, E, A, A}},
      // Entries: 1 = A E, 2 = E 5, 3 = 5 B.
      {"escape at the end of a phrase, count in the next token",
       {lit(A), lit(E), lit(5), lit(B), 1, lit(3)},
       {A, A, A, A, A, B, A, A, A}},
      {"escape and count inside one phrase",
       {lit(A), lit(E), lit(5), lit(B), lit(C), 2},
       {A, A, A, A, A, B, C, C, C, C, C}},
      {"escape dropped at the end", {lit(A), lit(E)}, {A}},
  };
  for (const auto& c : cases) {
    Call r = decode_all(tokens_to_stream(c.tokens));
    EXPECT_EQ(r.output, c.out) << c.name;
    EXPECT_EQ(r.done, 1) << c.name;
  }
}

// A code above last_code (it must still fit the width) is the byte 0xFF,
// counts as a phrase and becomes the prefix of the next entry.
TEST(AdaptiveLzw, UnassignedPhraseCode) {
  Bytes stream = tokens_to_stream({lit('A'), 1, lit('B'), 3, lit('C'), 3}, false);
  Workspace ws;
  EXPECT_EQ(feed_unterminated(ws, stream), (Bytes{'A', 0xFF, 'B', 0xFF, 'C', 'B', 0xFF}));
  AdaptiveLzwState st = ws.state();
  EXPECT_EQ(st.codes.last + 0, 5);
  EXPECT_EQ(st.history.phrase_count + 0, 3);
  EXPECT_EQ(ws.prefix(1), lit('A'));
  EXPECT_EQ(ws.suffix(1), 0xFF);
  EXPECT_EQ(ws.prefix(2), 1);
  EXPECT_EQ(ws.suffix(2), 'B');
  EXPECT_EQ(ws.prefix(3), lit('B'));
  EXPECT_EQ(ws.suffix(3), 0xFF);
  EXPECT_EQ(ws.prefix(4), 3);
  EXPECT_EQ(ws.suffix(4), 'C');
}

TEST(AdaptiveLzw, CodeWidthsAndLayoutSwitches) {
  // Until the first switch a phrase code is exactly as wide as last_code
  // needs; a literal costs 9 bits whatever the width.
  AdaptiveLzwTokenWriter w;
  w.put(lit('a'));
  for (int i = 0; i < 374; ++i) w.put(1);
  Workspace ws;
  feed_unterminated(ws, w.unterminated());
  AdaptiveLzwState st = ws.state();
  EXPECT_EQ(st.codes.mode + 0, adaptive_lzw_codes::LiteralRich);
  EXPECT_EQ(st.codes.last + 0, 374);
  EXPECT_EQ(st.codes.width + 0, 9);
  EXPECT_EQ(st.codes.limit + 0, 512);
  EXPECT_EQ(st.history.phrase_count + 0, 374);

  // The 375th phrase switches to PhraseRich; the lower limit widens the code
  // in the same update.
  w.put(1);
  feed_unterminated(ws, w.unterminated());
  st = ws.state();
  EXPECT_EQ(st.codes.mode + 0, adaptive_lzw_codes::PhraseRich);
  EXPECT_EQ(st.codes.width + 0, 10);
  EXPECT_EQ(st.codes.limit + 0, 768);

  // Literals overwrite the unwritten history slots first; the one that pushes
  // out a phrase brings the count to 374 and the flag bit back, same width.
  for (int i = 0; i < 126; ++i) w.put(lit(static_cast<uint8_t>(i)));
  feed_unterminated(ws, w.unterminated());
  st = ws.state();
  EXPECT_EQ(st.history.phrase_count + 0, 374);
  EXPECT_EQ(st.codes.mode + 0, adaptive_lzw_codes::LiteralRich);
  EXPECT_EQ(st.codes.width + 0, 10);
  EXPECT_EQ(st.codes.limit + 0, 1024);
  EXPECT_EQ(st.codes.last + 0, 501);
  EXPECT_EQ(st.history.next + 0, 1);

  // The whole stream, ended, decodes the same under every split.
  Bytes stream = w.finish();
  Workspace ws2;
  auto one = harness::run(decoder_on(ws2), stream, {"whole", {65024}, {4096}});
  ASSERT_TRUE(one.done);
  auto bytewise = harness::run(decoder_on(ws2), stream, {"bytewise", {1}, {1}});
  EXPECT_TRUE(bytewise.done) << bytewise.problem;
  EXPECT_EQ(bytewise.output, one.output);
  EXPECT_EQ(bytewise.consumed, one.consumed);
}

TEST(AdaptiveLzw, FirstReplacementSearch) {
  // 7,936 literals fill the dictionary with entries of age 2; code 2 is then
  // used (age 4), and the update after it makes the first search.
  AdaptiveLzwTokenWriter w;
  for (int i = 0; i < 7936; ++i) w.put(lit(static_cast<uint8_t>(i * 7)));
  ASSERT_EQ(w.last_code(), adaptive_lzw_codes::MAX_PHRASE_CODE);
  w.put(2);
  ASSERT_TRUE(w.replaced());
  Workspace ws;
  feed_unterminated(ws, w.unterminated());

  AdaptiveLzwState st = ws.state();
  EXPECT_EQ(st.codes.last + 0, adaptive_lzw_codes::MAX_PHRASE_CODE);
  EXPECT_EQ(st.codes.width + 0, 13);
  EXPECT_EQ(st.search_start + 0, 1);  // one full pass: 2 .. 7,935, then 1
  // The first entry met with the lowest age is 3; every other entry lost one.
  EXPECT_EQ(ws.age(2), 3);
  EXPECT_EQ(ws.age(3), adaptive_lzw_codes::AGE_NEW);
  EXPECT_EQ(ws.prefix(3), lit(static_cast<uint8_t>(7935 * 7)));
  EXPECT_EQ(ws.suffix(3), static_cast<uint8_t>(1 * 7));  // first byte of code 2
  for (uint16_t c = 1; c <= adaptive_lzw_codes::MAX_PHRASE_CODE; ++c) {
    if (c != 2 && c != 3) {
      ASSERT_EQ(ws.age(c), 1) << c;
    }
  }

  // Further searches stop at the first entry of age 1 and start behind the
  // last stop: 4 is taken next, though 2 (age 3) is visited on the way.
  w.put(lit('x'));
  feed_unterminated(ws, w.unterminated());
  st = ws.state();
  EXPECT_EQ(st.search_start + 0, 4);
  EXPECT_EQ(ws.age(2), 2);
  EXPECT_EQ(ws.age(4), adaptive_lzw_codes::AGE_NEW);
  EXPECT_EQ(ws.prefix(4), 2);
}

// Feeding one byte per call stops at every resume point and must change
// nothing: one byte of room stops inside strings and runs, ample room at
// every token boundary.
TEST(AdaptiveLzw, ResumePointsChangeNothing) {
  Bytes data = text_data(30000, 5);
  Bytes more = escape_heavy_data(20000, 6);
  data.insert(data.end(), more.begin(), more.end());
  Bytes runs = runs_data(20000, 7);
  data.insert(data.end(), runs.begin(), runs.end());
  Bytes stream = encode_adaptive_lzw(data.data(), data.size());

  std::set<uint16_t> seen;
  for (uint16_t room : {1, 4096}) {
    Workspace ws;
    Alzw::reset(ws.data());
    Bytes out;
    size_t pos = 0;
    uint8_t done = 0;
    for (int guard = 0; !done && guard < 10000000; ++guard) {
      Bytes in;
      if (pos < stream.size()) in.push_back(stream[pos]);
      uint16_t final = pos + 1 >= stream.size() ? 1 : 0;
      Call r = expand_once(ws, in, room, final);
      out.insert(out.end(), r.output.begin(), r.output.end());
      pos += r.consumed;
      done = r.done;
      if (!done) seen.insert(ws.state().resume_point);
    }
    EXPECT_EQ(done, 1) << room;
    EXPECT_TRUE(out == data) << room;
    EXPECT_EQ(pos, stream.size()) << room;
  }
  EXPECT_EQ(seen, (std::set<uint16_t>{0, 1, 2, 3, 4, 5, 6}));
}

// Nothing past the room is touched, though the buffer goes on. (Within the
// room, bytes past the count reported may be scratch.)
TEST(AdaptiveLzw, WritesNothingPastTheRoom) {
  // Long enough to fill the dictionary, then escapes among its strings.
  Bytes data = text_data(60000, 9);
  Bytes more = escape_heavy_data(20000, 10);
  data.insert(data.end(), more.begin(), more.end());
  Bytes stream = encode_adaptive_lzw(data.data(), data.size());
  std::mt19937 rng(4);
  Workspace ws;
  Alzw::reset(ws.data());
  Bytes out;
  size_t pos = 0;
  for (uint8_t done = 0; !done;) {
    uint16_t room = static_cast<uint16_t>(1 + rng() % 40);
    Bytes buffer(room + 16u, 0xEE);
    uint16_t avail = static_cast<uint16_t>(std::min<size_t>(stream.size() - pos, 1 + rng() % 50));
    uint16_t r = room;
    done = Alzw::expand(stream.data() + pos, avail, buffer.data(), r, ws.data(),
                        pos + avail == stream.size() ? 1 : 0, ws.fast());
    ASSERT_LE(r, room);
    for (size_t i = room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "past the room at " << out.size();
    out.insert(out.end(), buffer.begin(), buffer.begin() + r);
    pos += avail;
  }
  EXPECT_TRUE(out == data);
}

TEST(AdaptiveLzw, RoundTripsUnderEverySplit) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x90}},
      {"text", text_data(50000, 1)},
      {"binary", binary_data(50000, 2)},
      {"random", random_data(50000, 3)},
      {"runs", runs_data(50000, 4)},
      {"escape-heavy", escape_heavy_data(50000, 5)},
      {"mixed", mixed_data(50000, 6)},
  };
  for (const auto& c : cases) {
    Bytes stream = encode_adaptive_lzw(c.data.data(), c.data.size());
    for (const auto& s : harness::standard_schedules()) {
      Workspace ws(0x5A);
      auto r = harness::run(decoder_on(ws), stream, s);
      ASSERT_TRUE(r.done) << c.name << " " << s.name << " " << r.problem;
      ASSERT_EQ(r.output, c.data) << c.name << " " << s.name;
      EXPECT_EQ(r.consumed, stream.size()) << c.name << " " << s.name;
    }
    Workspace ws;
    auto r = harness::run(decoder_on(ws), stream, {"one-byte-room", {1}, {1}});
    ASSERT_TRUE(r.done) << c.name << " " << r.problem;
    EXPECT_EQ(r.output, c.data) << c.name;
  }
}

// Data that fills the dictionary many times over, replaces entries all along
// and switches layouts both ways.
TEST(AdaptiveLzw, LargeRoundTrips) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"text", text_data(1500000, 11)},
      {"mixed", mixed_data(2000000, 12)},
      {"binary", binary_data(1200000, 13)},
      {"escape-heavy", escape_heavy_data(1100000, 14)},
  };
  Workspace shared(0xC3);
  for (const auto& c : cases) {
    AdaptiveLzwStats stats;
    Bytes stream = encode_adaptive_lzw(c.data.data(), c.data.size(), &stats);
    EXPECT_GT(stats.replacements, 10000u) << c.name;
    if (std::string(c.name) == "mixed") {
      EXPECT_GT(stats.switches_to_phrase_rich, 10u);
      EXPECT_GT(stats.switches_to_literal_rich, 10u);
    }
    std::vector<harness::Schedule> schedules = {{"pipeline", {65024}, {4096}},
                                                harness::random_schedule(21, 4000)};
    for (const auto& s : schedules) {
      // One workspace for all: each member starts on what the last one left.
      auto r = harness::run(decoder_on(shared), stream, s);
      ASSERT_TRUE(r.done) << c.name << " " << s.name << " " << r.problem;
      ASSERT_TRUE(r.output == c.data) << c.name << " " << s.name;
      EXPECT_EQ(r.consumed, stream.size()) << c.name;
    }
  }
}

// Members expanded call by call in turns share one decoder context, whose
// string lengths each takes over from the other; members on threads have
// their own. Each comes out whole all the same.
TEST(AdaptiveLzw, MembersInTurnsAndOnThreads) {
  struct Member {
    Bytes data, stream, output;
    Workspace ws{0x5A};
    DecoderContext* context;
    size_t consumed = 0;
    bool done = false;
    Member(Bytes d, DecoderContext* c)
        : data(std::move(d)), stream(encode_adaptive_lzw(data.data(), data.size())), context(c) {
      Alzw::reset(ws.data());
    }
    void step() {  // one pipeline-like call
      uint8_t room_bytes[4096];
      size_t left = stream.size() - consumed;
      uint16_t avail = static_cast<uint16_t>(std::min<size_t>(left, 4096));
      uint16_t room = sizeof room_bytes;
      done = Alzw::expand(stream.data() + consumed, avail, room_bytes, room, ws.data(), avail == left ? 1 : 0,
                          context) == 1;
      consumed += avail;
      output.insert(output.end(), room_bytes, room_bytes + room);
    }
    void run() {
      while (!done) step();
    }
  };
  HostDecoderContext shared;
  Member a(text_data(400000, 31), &shared), b(mixed_data(400000, 32), &shared);
  while (!a.done || !b.done) {
    if (!a.done) a.step();
    if (!b.done) b.step();
  }
  EXPECT_TRUE(a.output == a.data);
  EXPECT_TRUE(b.output == b.data);

  HostDecoderContext mine, theirs;
  Member c(text_data(400000, 33), &mine), e(binary_data(400000, 34), &theirs);
  std::thread tc([&] { c.run(); }), te([&] { e.run(); });
  tc.join();
  te.join();
  EXPECT_TRUE(c.output == c.data);
  EXPECT_TRUE(e.output == e.data);
}

TEST(AdaptiveLzw, RunLengthStageOfTheEncoder) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{'A', 'A'}, {'A', 'A'}},
      {{'A', 'A', 'A', 'A'}, {'A', 0x90, 4}},
      {{0x90, 0x90}, {0x90, 0, 0x90, 0}},
      {Bytes(300, 'z'), {'z', 0x90, 255, 0x90, 46}},
      {Bytes(257, 'z'), {'z', 0x90, 255, 'z', 'z'}},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_run_length(c.in.data(), c.in.size()), c.out);
}

// ---------------------------------------------------------------------------
// Damaged streams end the member; its CRC check reports them.

// Entry n is stored after token n + 1 with token n as its prefix; a token n
// above last_code (n - 2 then) can thus make loops and point at entries not
// written yet.
TEST(AdaptiveLzw, PrefixLoopEndsTheMember) {
  const int16_t a = lit('a'), b = lit('b'), c = lit('c'), d = lit('d'), e = lit('e');
  struct Case {
    const char* name;
    std::initializer_list<int16_t> tokens;
    Bytes out;
  } cases[] = {
      {"6 -> 6", {a, b, c, d, e, 6, lit('f'), 6, lit('g')}, {'a', 'b', 'c', 'd', 'e', 0xFF, 'f'}},
      {"6 -> 7 -> 6",
       {a, b, c, d, e, 7, 6, lit('x'), 6, lit('y')},
       {'a', 'b', 'c', 'd', 'e', 0xFF, 0xFF, 'x'}},
  };
  for (const auto& cs : cases) {
    for (uint8_t fill : {0x00, 0xFF, 0x01}) {
      Workspace ws(fill);
      auto r = harness::run(decoder_on(ws), tokens_to_stream(cs.tokens), {"whole", {65024}, {4096}});
      EXPECT_TRUE(r.done) << cs.name;
      EXPECT_EQ(r.output, cs.out) << cs.name;
    }
  }
}

TEST(AdaptiveLzw, WalkIntoUnassignedEntryEndsTheMember) {
  // Entry 6 = (7, 'B'): decoding code 6 leads to entry 7, never written in
  // this member. Whatever an earlier member left there must not matter.
  Bytes stream = tokens_to_stream(
      {lit('a'), lit('b'), lit('c'), lit('d'), lit('e'), 7, lit('B'), 6, lit('C')});
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    Workspace ws;
    for (auto& x : ws.bytes) x = static_cast<uint8_t>(rng());
    if (round == 1) std::memset(ws.data(), 0x80, ws.bytes.size());  // prefixes of -32640
    if (round == 2) std::memset(ws.data(), 0x01, ws.bytes.size());  // loops 257 -> 257
    if (round == 3) std::memset(ws.data(), 0x00, ws.bytes.size());  // prefixes of 0
    auto r = harness::run(decoder_on(ws), stream, {"whole", {65024}, {4096}});
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.output, (Bytes{'a', 'b', 'c', 'd', 'e', 0xFF, 'B'})) << round;
  }
}

// An earlier member in the same workspace leaves sound entries all over the
// dictionary. A code above last_code is still 0xFF, and a walk into an entry
// not written by this member still ends it, though the leftover entry would
// decode to a plausible string.
TEST(AdaptiveLzw, SoundLeftoversOfAnEarlierMemberAreNotUsed) {
  const int16_t a = lit('a'), b = lit('b'), c = lit('c'), d = lit('d'), e = lit('e');
  struct Case {
    const char* name;
    std::initializer_list<int16_t> tokens;
    Bytes out;
  } cases[] = {
      // Five literals make entries 1 .. 4 and a width of three bits.
      {"code 7 names a leftover entry", {a, b, c, d, e, 7, lit('f')}, {'a', 'b', 'c', 'd', 'e', 0xFF, 'f'}},
      // Entry 6 = (7, 'B'), entry 7 written only by the earlier member.
      {"walk from 6 into leftover 7", {a, b, c, d, e, 7, lit('B'), 6, lit('C')}, {'a', 'b', 'c', 'd', 'e', 0xFF, 'B'}},
  };
  Bytes earlier = text_data(120000, 31);
  Bytes earlier_stream = encode_adaptive_lzw(earlier.data(), earlier.size());
  for (const auto& cs : cases) {
    Bytes stream = tokens_to_stream(cs.tokens);
    for (const auto& s : harness::standard_schedules()) {
      Workspace ws;
      auto first = harness::run(decoder_on(ws), earlier_stream, {"whole", {65024}, {4096}});
      ASSERT_TRUE(first.done && first.output == earlier);
      ASSERT_EQ(ws.state().codes.last + 0, adaptive_lzw_codes::MAX_PHRASE_CODE);
      auto r = harness::run(decoder_on(ws), stream, s, 1u << 20);
      EXPECT_TRUE(r.done) << cs.name << " " << s.name << " " << r.problem;
      EXPECT_LE(r.consumed, stream.size()) << cs.name << " " << s.name;  // the rest is never offered
      EXPECT_LE(r.calls, stream.size() + 2) << cs.name << " " << s.name;
      EXPECT_EQ(r.output, cs.out) << cs.name << " " << s.name;
    }
  }
}

// With the dictionary full, a code above 7,935 (it fits 13 bits) is 0xFF and
// becomes the prefix of a replaced entry; using that entry ends the member.
TEST(AdaptiveLzw, CodeAboveAFullDictionary) {
  AdaptiveLzwTokenWriter w;
  Bytes expected;
  for (int i = 0; i < 7936; ++i) {
    uint8_t byte = static_cast<uint8_t>('A' + i % 26);
    w.put(lit(byte));
    expected.push_back(byte);
  }
  ASSERT_EQ(w.last_code(), adaptive_lzw_codes::MAX_PHRASE_CODE);
  ASSERT_EQ(w.code_width(), 13);
  w.put(8000);       // 0xFF; the first search takes slot 2 for it
  w.put(lit('x'));   // slot 3 = (8000, 'x')
  Bytes up_to_x = w.unterminated();
  w.put(3);
  w.put(lit('y'));
  expected.push_back(0xFF);
  expected.push_back('x');
  Bytes stream = w.finish();
  for (const auto& s : harness::standard_schedules()) {
    Workspace ws(0x5A);
    auto r = harness::run(decoder_on(ws), stream, s, 1u << 20);
    ASSERT_TRUE(r.done) << s.name << " " << r.problem;
    EXPECT_LE(r.consumed, stream.size()) << s.name;
    EXPECT_LE(r.calls, stream.size() + 2 * expected.size() / 501 + 2) << s.name;
    EXPECT_TRUE(r.output == expected) << s.name << ": " << r.output.size() << " bytes";
  }
  // The entry the walk stopped at is the replaced one.
  Workspace ws;
  feed_unterminated(ws, up_to_x);
  EXPECT_EQ(ws.prefix(3), 8000);
  EXPECT_EQ(ws.suffix(3), 'x');
}

// Codes above a full dictionary (each the byte 0xFF) among literals, so that
// calls often end right after one and the next call starts behind it.
TEST(AdaptiveLzw, CodesAboveTheDictionaryAtCallBoundaries) {
  AdaptiveLzwTokenWriter w;
  Bytes expected;
  for (int i = 0; i < 7936; ++i) {
    uint8_t byte = static_cast<uint8_t>('a' + i % 23);
    w.put(lit(byte));
    expected.push_back(byte);
  }
  for (int i = 0; i < 4000; ++i) {
    if (i % 2 == 0) {
      w.put(static_cast<int16_t>(7936 + i % 256));
      expected.push_back(0xFF);
    } else {
      uint8_t byte = static_cast<uint8_t>('0' + i % 10);
      w.put(lit(byte));
      expected.push_back(byte);
    }
  }
  Bytes stream = w.finish();
  for (const auto& s : harness::standard_schedules()) {
    Workspace ws(0x33);
    auto r = harness::run(decoder_on(ws), stream, s, 1u << 20);
    ASSERT_TRUE(r.done) << s.name << " " << r.problem;
    EXPECT_TRUE(r.output == expected) << s.name << ": " << r.output.size() << " bytes";
  }
}

TEST(AdaptiveLzw, PrefixLoopAfterReplacementEndsTheMember) {
  // Token k (k >= 3) is code k - 2, so entry j = (code j - 2, ...) and every
  // entry is used right after it is made: the first search finds all ages at
  // 4 and takes code 2, storing it behind code 7,934, whose chain runs
  // 7,934, 7,932, ..., 2. Code 2 now lies on a loop.
  AdaptiveLzwTokenWriter w;
  w.put(lit('a'));
  w.put(lit('b'));
  for (int k = 3; k <= 7937; ++k) w.put(static_cast<int16_t>(k - 2));
  ASSERT_TRUE(w.replaced());
  Bytes prefix_only = w.unterminated();
  w.put(2);
  w.put(lit('z'));
  Bytes stream = w.finish();

  Workspace ws;
  Bytes before = feed_unterminated(ws, prefix_only);
  EXPECT_EQ(ws.prefix(2), 7934);
  EXPECT_EQ(ws.state().search_start + 0, 1);

  auto r = harness::run(decoder_on(ws), stream, {"pipeline", {65024}, {4096}});
  EXPECT_TRUE(r.done) << r.problem;
  EXPECT_TRUE(r.output == before);
}

// Any byte sequence is some stream: every one must end, inside the workspace,
// whatever an earlier member left there.
TEST(AdaptiveLzw, ArbitraryInputEnds) {
  std::mt19937 rng(99);
  for (int round = 0; round < 60; ++round) {
    Bytes stream = random_data(1 + rng() % 30000, rng());
    if (round % 3 == 0) {
      // Damage a valid stream instead: most of it decodes, then anything goes.
      Bytes data = text_data(200000, rng());
      stream = encode_adaptive_lzw(data.data(), data.size());
      for (int i = 0; i < 5; ++i) stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    Workspace ws;
    for (auto& b : ws.bytes) b = static_cast<uint8_t>(rng());
    auto r = harness::run(decoder_on(ws), stream, harness::random_schedule(round, 3000),
                          uint64_t{1} << 28);
    EXPECT_TRUE(r.done) << round << " " << r.problem;
  }
}

}  // namespace

namespace {

// The search in its plain form: the reference for the core's and the fast
// path's.
uint16_t reference_search(uint8_t* age, uint16_t& search) {
  uint16_t s = search, best = 257, slot = 0;
  do {
    s = s == adaptive_lzw_codes::MAX_PHRASE_CODE ? 1 : static_cast<uint16_t>(s + 1);
    if (age[s] < best) {
      slot = s;
      best = age[s];
    }
    --age[s];
    if (age[s] == 0) break;
  } while (s != search);
  search = s;
  return slot;
}

TEST(AdaptiveLzw, ReplacementSearchBothWays) {
  std::mt19937 rng(8);
  for (int round = 0; round < 3000; ++round) {
    Bytes age(adaptive_lzw_codes::TABLE_ENTRIES);
    int kind = round % 4;
    for (auto& a : age) {
      // Sound dictionaries hold ages 1 to 4; 0 and higher ages only from junk.
      a = static_cast<uint8_t>(kind == 0 ? 2 + rng() % 3 : kind == 3 ? rng() : 1 + rng() % 4);
      if (kind == 2 && rng() % 50 != 0) a = static_cast<uint8_t>(2 + rng() % 3);
    }
    uint16_t start = static_cast<uint16_t>(1 + rng() % adaptive_lzw_codes::MAX_PHRASE_CODE);
    if (round % 7 == 0) start = adaptive_lzw_codes::MAX_PHRASE_CODE;
    if (round % 11 == 0) start = 1;
    Bytes want_age = age;
    uint16_t want_search = start;
    uint16_t want = reference_search(want_age.data(), want_search);
    for (bool fast : {false, true}) {
      // The fast path searches only a full dictionary, whose ages are 1 to 4.
      if (fast && kind == 3) continue;
      Bytes got_age = age;
      uint16_t got_search = start;
      uint16_t got = fast ? adaptive_lzw::replacement_when_full(got_age.data(), got_search)
                          : adaptive_lzw::find_replacement(got_age.data(), got_search);
      ASSERT_EQ(got, want) << round << " fast " << fast;
      ASSERT_EQ(got_search, want_search) << round << " fast " << fast;
      ASSERT_TRUE(got_age == want_age) << round << " fast " << fast;
    }
  }
}

}  // namespace
