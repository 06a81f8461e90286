#include <gtest/gtest.h>

#include <random>

#include "decoder_harness.h"
#include "decoders/run_length.h"
#include "encoders/run_length_encoder.h"

using harness::Bytes;

namespace {

// One state for every member of the tests, as the stub keeps one.
RunLengthState state;

harness::Decoder run_length_decoder() {
  return {[] { RunLengthDecoder::reset(state); },
          [](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room, uint16_t final) {
            return RunLengthDecoder::expand(in, avail, out, room, state, final);
          }};
}

// The portable core alone, with a state of its own.
RunLengthState core_state;
harness::Decoder run_length_core() {
  return {[] { RunLengthDecoder::reset(core_state); },
          [](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room, uint16_t final) {
            return RunLengthDecoder::expand_core(in, avail, out, room, core_state, final);
          }};
}

// The core with the 16-bit build's fast path, as SFX86.EXE runs it.
harness::Decoder run_length_dos16() {
  return {[] { RunLengthDecoder::reset(state); },
          [](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room, uint16_t final) {
            return RunLengthDecoder::expand_dos16(in, avail, out, room, state, final);
          }};
}

void expect_under_every_split(const Bytes& stream, const Bytes& expected, const std::string& what) {
  for (const auto& schedule : harness::standard_schedules()) {
    auto r = harness::run(run_length_decoder(), stream, schedule);
    ASSERT_TRUE(r.done) << what << " / " << schedule.name << ": " << r.problem;
    ASSERT_EQ(r.consumed, stream.size()) << what << " / " << schedule.name;
    ASSERT_TRUE(r.output == expected) << what << " / " << schedule.name << ": " << r.output.size() << " bytes, expected "
                                      << expected.size();
  }
}

Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Call {
  uint8_t done;
  uint16_t consumed, written;
  Bytes out;
};
Call call(const Bytes& in, uint16_t room, uint16_t final) {
  Bytes input(in), output(room);
  uint16_t avail = static_cast<uint16_t>(input.size()), r = room;
  uint8_t done =
      RunLengthDecoder::expand(input.empty() ? nullptr : input.data(), avail, output.data(), r, state, final);
  output.resize(r);
  return {done, avail, r, output};
}

}  // namespace

TEST(RunLength, WorkedExamples) {
  const uint8_t A = 'A', E = 0x90;
  struct Case {
    const char* name;
    Bytes stream;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"count 5", {A, E, 5}, repeat(A, 5)},
      {"count 1 adds nothing", {A, E, 1}, {A}},
      {"count 2", {A, E, 2}, repeat(A, 2)},
      {"escaped escape leaves the literal", {A, E, 0, E, 3}, {A, E, A, A}},
      {"escaped escapes in a row", {'B', E, 0, E, 0, 'C'}, {'B', E, E, 'C'}},
      {"count 255", {'x', E, 255, 'y'}, cat({repeat('x', 255), {'y'}})},
      {"counts in a row continue the run", {'z', E, 255, E, 10}, repeat('z', 264)},
      {"lone escape at the end is dropped", {A, 'B', E}, {A, 'B'}},
      {"empty member", {}, {}},
      {"plain bytes", {'p', 'l', 'a', 'i', 'n'}, {'p', 'l', 'a', 'i', 'n'}},
  };
  for (const auto& c : cases) expect_under_every_split(c.stream, c.expected, c.name);
}

// A run cut by the room: the owed copies come first in the next call.
TEST(RunLength, RunCutByTheRoom) {
  RunLengthDecoder::reset(state);
  Call a = call({'X', 0x90, 0xFF, 'Y'}, 101, 1);
  EXPECT_EQ(a.done, 0);
  EXPECT_EQ(a.consumed, 3);
  EXPECT_EQ(a.out, repeat('X', 101));
  Call b = call({'Y'}, 4096, 1);
  EXPECT_EQ(b.done, 1);
  EXPECT_EQ(b.consumed, 1);
  EXPECT_EQ(b.out, cat({repeat('X', 154), {'Y'}}));
}

TEST(RunLength, CompletionRules) {
  RunLengthDecoder::reset(state);
  // All input consumed without final: not complete.
  Call a = call({'a', 'b'}, 4096, 0);
  EXPECT_EQ(a.done, 0);
  EXPECT_EQ(a.consumed, 2);
  // Final, input consumed, copies still owed: not complete until delivered.
  Call b = call({0x90, 0xFF}, 200, 1);
  EXPECT_EQ(b.done, 0);
  EXPECT_EQ(b.written, 200);
  Call c = call({}, 4096, 1);
  EXPECT_EQ(c.done, 1);
  EXPECT_EQ(c.out, repeat('b', 54));
  // A full room stops before the next byte, even an escape.
  RunLengthDecoder::reset(state);
  Call d = call({'a', 'b', 'c', 0x90, 0x00}, 3, 1);
  EXPECT_EQ(d.done, 0);
  EXPECT_EQ(d.consumed, 3);
  Call e = call({0x90, 0x00}, 3, 1);
  EXPECT_EQ(e.done, 1);
  EXPECT_EQ(e.out, Bytes{0x90});
}

// reset leaves the last literal alone: a member may repeat the previous
// member's last byte.
TEST(RunLength, LastByteCarriesOverMembers) {
  RunLengthDecoder::reset(state);
  Call a = call({'q', 'Q'}, 4096, 1);
  ASSERT_EQ(a.done, 1);
  RunLengthDecoder::reset(state);
  Call b = call({0x90, 0x04}, 4096, 1);
  EXPECT_EQ(b.done, 1);
  EXPECT_EQ(b.out, repeat('Q', 3));
}

// Members that open with an escape: a count before any literal of the member
// repeats the byte the previous member ended on; an escape that is the whole
// member, or its last byte, is dropped.
TEST(RunLength, MembersOpeningWithAnEscape) {
  const uint8_t E = 0x90;
  struct Case {
    const char* name;
    Bytes stream;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"count first", {E, 4}, repeat('Q', 3)},
      {"count 1 first", {E, 1, 'r'}, {'r'}},
      {"count 255 first", {E, 255}, repeat('Q', 254)},
      {"escaped escape, then a count", {E, 0, E, 3}, {E, 'Q', 'Q'}},
      {"lone escape", {E}, {}},
      {"count, then a lone escape", {E, 2, E}, {'Q'}},
  };
  for (const auto& c : cases)
    for (const auto& schedule : harness::standard_schedules()) {
      // The previous member ends on 'Q'.
      auto before = harness::run(run_length_decoder(), {'q', 'Q'}, schedule);
      ASSERT_TRUE(before.done && before.output == Bytes({'q', 'Q'}));
      auto r = harness::run(run_length_decoder(), c.stream, schedule);
      ASSERT_TRUE(r.done) << c.name << " / " << schedule.name << ": " << r.problem;
      EXPECT_EQ(r.consumed, c.stream.size()) << c.name << " / " << schedule.name;
      EXPECT_LE(r.calls, c.stream.size() + 2) << c.name << " / " << schedule.name;
      EXPECT_EQ(r.output, c.expected) << c.name << " / " << schedule.name;
    }
}

// Any stream, escapes and counts at every place and runs past the room, gives
// the same calls with and without the host's fast path, and with the 16-bit
// build's.
TEST(RunLength, FastPathsAgreeWithTheCore) {
  std::mt19937 rng(29);
  for (int round = 0; round < 80; ++round) {
    Bytes stream(1 + rng() % 20000);
    const unsigned escapes = 1 + rng() % 8;  // one byte in `escapes` is 0x90
    for (auto& b : stream) b = static_cast<uint8_t>(rng() % escapes == 0 ? 0x90 : rng() % (round % 2 ? 4 : 256));
    state.last_byte = core_state.last_byte = static_cast<uint8_t>(rng());
    for (const auto& schedule : {harness::standard_schedules()[round % 5], harness::random_schedule(round, 300)}) {
      const uint8_t carried = state.last_byte;
      auto host = harness::run(round < 40 ? run_length_decoder() : run_length_dos16(), stream, schedule);
      core_state.last_byte = carried;
      auto core = harness::run(run_length_core(), stream, schedule);
      ASSERT_TRUE(host.done && core.done) << round << " / " << schedule.name;
      ASSERT_EQ(host.consumed, core.consumed) << round << " / " << schedule.name;
      ASSERT_EQ(host.calls, core.calls) << round << " / " << schedule.name;
      ASSERT_TRUE(host.output == core.output) << round << " / " << schedule.name;
      ASSERT_EQ(state.last_byte, core_state.last_byte) << round << " / " << schedule.name;
    }
  }
}

TEST(RunLengthEncoder, RoundTripsAndSizes) {
  std::mt19937 rng(3);
  Bytes runs;  // runs of every length up to 700 of plain bytes and of 0x90
  for (size_t n = 1; n <= 700; n += (n < 20 ? 1 : 37)) {
    runs.insert(runs.end(), n, static_cast<uint8_t>('a' + n % 26));
    runs.insert(runs.end(), n % 5, 0x90);
  }
  Bytes random(100000);
  for (auto& b : random) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0x90 : rng());
  Bytes text;
  const char* line = "int main(void) { return 0; }   \n";
  while (text.size() < 100000) text.insert(text.end(), line, line + 32);
  struct Case {
    const char* name;
    Bytes data;
  };
  for (const Case& c : {Case{"runs", runs}, Case{"random with escapes", random}, Case{"text", text},
                        Case{"long run", repeat('r', 100000)}, Case{"escape run", repeat(0x90, 1000)},
                        Case{"empty", {}}}) {
    Bytes stream = encode_run_length(c.data.data(), c.data.size());
    // Every count follows its own literal: the last byte of earlier members never shows.
    expect_under_every_split(stream, c.data, c.name);
    auto tiny = harness::run(run_length_decoder(), stream, {"tiny rooms", {5, 64}, {1, 2, 7, 9}});
    ASSERT_TRUE(tiny.done && tiny.output == c.data) << c.name << " in tiny rooms";
  }
  Bytes long_run = repeat('r', 100000);
  EXPECT_LT(encode_run_length(long_run.data(), long_run.size()).size(), 100000u / 254 * 2 + 8);
  EXPECT_EQ(encode_run_length(text.data(), text.size()).size(), text.size());  // runs of 3 do not pay
  Bytes escapes = repeat(0x90, 10);
  EXPECT_EQ(encode_run_length(escapes.data(), escapes.size()).size(), 20u);
}
