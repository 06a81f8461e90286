#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "decoder_harness.h"
#include "decoders/lzw.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"
#include "lzw_test_support.h"

// The host build with its fast path, for lzw_portable_test.cpp (which renames
// the class).
harness::Decoder host_lzw_decoder(uint8_t* w, uint16_t max_width, uint16_t run_length) {
  auto context = std::make_shared<HostDecoderContext>();
  return {[=] { LzwDecoder::reset(w, max_width, run_length, context.get()); },
          [w, context](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room, uint16_t final) {
            return LzwDecoder::expand(in, avail, out, room, w, final, context.get());
          }};
}

using harness::Bytes;
using lzw_test::bytes_of;
using lzw_test::CLEAR;
using lzw_test::LzwUnderTest;
using lzw_test::pack_codes;

namespace {

// Decodes under every standard split; every split must give `expected`,
// report completion and consume the whole stream.
void expect_under_every_split(const Bytes& stream, unsigned max_width, bool run_length, const Bytes& expected,
                              const std::string& what) {
  LzwUnderTest lzw(max_width, run_length);
  for (const auto& schedule : harness::standard_schedules()) {
    auto r = harness::run(lzw.decoder, stream, schedule);
    ASSERT_TRUE(r.done) << what << " / " << schedule.name << ": " << r.problem;
    ASSERT_EQ(r.consumed, stream.size()) << what << " / " << schedule.name;
    ASSERT_TRUE(r.output == expected) << what << " / " << schedule.name << ": " << r.output.size()
                                      << " bytes, expected " << expected.size();
  }
}

std::vector<unsigned> byte_codes(const std::string& s) { return std::vector<unsigned>(s.begin(), s.end()); }

// One direct call with a fresh copy of the input.
struct Call {
  uint8_t done;
  uint16_t consumed, written;
  Bytes out;
};
Call call(Bytes& ws, const Bytes& in, uint16_t room, uint16_t final) {
  Bytes input(in), output(room);
  uint16_t avail = static_cast<uint16_t>(input.size()), r = room;
  uint8_t done = LzwDecoder::expand(input.empty() ? nullptr : input.data(), avail, output.data(), r, ws.data(),
                                    final, nullptr);
  output.resize(r);
  return {done, avail, r, output};
}

}  // namespace

TEST(Lzw, WorkspaceSize) { EXPECT_EQ(LzwDecoder::workspace_size(), 32824); }

// Hand-made code lists and what they mean.
TEST(Lzw, WorkedExamples) {
  struct Case {
    const char* name;
    std::vector<unsigned> codes;
    unsigned max_width;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"bytes", byte_codes("hello"), 13, "hello"},
      {"second code 257 is the first string and its first byte", {'a', 257}, 13, "aaa"},
      {"entry 257 made by the second code", {'a', 'b', 257, 257}, 13, "ababab"},
      {"code equal to next_free", {'a', 'b', 257, 259}, 13, "ababab" "a"},
      {"clear restarts the table, first code makes 256", {'x', 'y', CLEAR, 'a', 257}, 13, "xyaaa"},
      {"clear as the first code", {CLEAR, 'q', 'r', 257}, 13, "qrqr"},
      {"two clears in a row", {'x', CLEAR, CLEAR, 'a', 257}, 13, "xaaa"},
      {"below nine bits no entry is made", {'a', 257, 'b', 300}, 8, "aaabbb"},
      {"first code above 255 is damage", {300, 'a'}, 13, ""},
      {"code above next_free after another is damage", {'a', 300, 301, 'b'}, 13, "aaa"},
  };
  for (const auto& c : cases)
    expect_under_every_split(pack_codes(c.codes, c.max_width), c.max_width, false, bytes_of(c.expected), c.name);
}

// Widths grow at 512, 1024, 2048 and 4096 entries; each change skips the
// rest of its group. The table fills without a clear code and still serves.
TEST(Lzw, WidthGrowthAndFullTable) {
  for (unsigned max_width : {9u, 10u, 11u, 12u, 13u}) {
    std::vector<unsigned> codes;
    std::mt19937 rng(max_width);
    const unsigned table_limit = 1u << max_width;
    // Enough codes to fill the table and go on well past it.
    unsigned next_free = 256;
    for (unsigned i = 0; i < table_limit + 3000; ++i) {
      unsigned code;
      if (next_free > 300 && rng() % 3 == 0)
        code = 257 + rng() % (next_free - 257);  // an entry already made
      else
        code = rng() % 256;
      codes.push_back(code);
      if (next_free < table_limit) ++next_free;
    }
    Bytes expected;
    ASSERT_TRUE(lzw_test::reference_decode(codes, max_width, expected));
    expect_under_every_split(pack_codes(codes, max_width), max_width, false, expected,
                             "max width " + std::to_string(max_width));
  }
}

// With max_width 9 the width still becomes 10 once entry 511 is made.
TEST(Lzw, MaxWidthNineGoesToTenBits) {
  std::vector<unsigned> codes;
  for (unsigned i = 0; i < 256; ++i) codes.push_back(i);  // makes 256 .. 511
  codes.push_back(511);
  codes.push_back(700);  // 10 bits wide, above next_free: previous string + its first byte
  Bytes packed = pack_codes(codes, 9);
  ASSERT_EQ(packed.size(), 256u * 9 / 8 + 10 * 2 / 8 + 1);
  Bytes expected;
  for (unsigned i = 0; i < 256; ++i) expected.push_back(static_cast<uint8_t>(i));
  expected.push_back(254);
  expected.push_back(255);
  expected.insert(expected.end(), {254, 255, 254});
  expect_under_every_split(packed, 9, false, expected, "max width 9");
}

TEST(Lzw, EmptyAndOneByteStreamsCompleteAtOnce) {
  for (const Bytes& stream : {Bytes{}, Bytes{0x61}, Bytes{0xFF}}) {
    LzwUnderTest lzw(13, false);
    lzw.decoder.reset();
    Call c = call(*lzw.workspace, stream, 4096, 1);
    EXPECT_EQ(c.done, 1);
    EXPECT_EQ(c.written, 0);
    EXPECT_EQ(c.consumed, stream.size());
  }
}

// Consumption stops in front of the group that the last code came from.
TEST(Lzw, InputAccountingOnSuspension) {
  // Three full 9-bit groups: 24 codes 'a'..'x', one byte each, no repeats
  // that would make longer strings.
  std::string letters = "abcdefghijklmnopqrstuvwx";
  Bytes stream = pack_codes(byte_codes(letters), 13);
  ASSERT_EQ(stream.size(), 27u);
  struct Case {
    uint16_t room;
    uint16_t consumed;
  };
  // Room for 11 strings: the 12th code has been read from group 2 (bytes
  // 9..17). Room for 16: the 16th string ends group 2 and the 17th code is
  // read from group 3 first.
  for (const Case& k : {Case{11, 9}, Case{16, 18}, Case{1, 0}, Case{8, 9}}) {
    LzwUnderTest lzw(13, false);
    lzw.decoder.reset();
    Call c = call(*lzw.workspace, stream, k.room, 0);
    EXPECT_EQ(c.done, 0);
    EXPECT_EQ(c.written, k.room);
    EXPECT_EQ(c.consumed, k.consumed) << "room " << k.room;
    // The rest, offered again from the first unconsumed byte.
    Bytes rest(stream.begin() + c.consumed, stream.end());
    Call d = call(*lzw.workspace, rest, 4096, 1);
    EXPECT_EQ(d.done, 1);
    EXPECT_EQ(d.consumed, rest.size());
    EXPECT_EQ(std::string(c.out.begin(), c.out.end()) + std::string(d.out.begin(), d.out.end()), letters);
  }
}

// A group split between two calls is carried; with no input and `final`, a
// carried group is read as it is, and once the room runs out right after a
// code from it has been read, the stream is complete.
TEST(Lzw, CarriedGroups) {
  Bytes stream = pack_codes(byte_codes("abcdefgh"), 13);  // one 9-byte group
  ASSERT_EQ(stream.size(), 9u);
  {
    LzwUnderTest lzw(13, false);
    lzw.decoder.reset();
    Call a = call(*lzw.workspace, Bytes(stream.begin(), stream.begin() + 5), 4096, 0);
    EXPECT_EQ(a.done, 0);
    EXPECT_EQ(a.consumed, 5);
    EXPECT_EQ(a.written, 0);
    Call b = call(*lzw.workspace, Bytes(stream.begin() + 5, stream.end()), 4096, 1);
    EXPECT_EQ(b.done, 1);
    EXPECT_EQ(std::string(b.out.begin(), b.out.end()), "abcdefgh");
  }
  {
    // Input ends inside the group for good: 5 bytes hold four 9-bit codes.
    LzwUnderTest lzw(13, false);
    lzw.decoder.reset();
    Call a = call(*lzw.workspace, Bytes(stream.begin(), stream.begin() + 5), 4096, 0);
    ASSERT_EQ(a.done, 0);
    Call b = call(*lzw.workspace, Bytes{}, 4096, 1);
    EXPECT_EQ(b.done, 1);
    EXPECT_EQ(std::string(b.out.begin(), b.out.end()), "abcd");
  }
  {
    // The same with room for two strings: the third code is read as the
    // room runs out, and the stream ends there.
    LzwUnderTest lzw(13, false);
    lzw.decoder.reset();
    call(*lzw.workspace, Bytes(stream.begin(), stream.begin() + 5), 4096, 0);
    Call b = call(*lzw.workspace, Bytes{}, 2, 1);
    EXPECT_EQ(b.done, 1);
    EXPECT_EQ(std::string(b.out.begin(), b.out.end()), "ab");
  }
  {
    // With input bytes in the call the same room only suspends.
    LzwUnderTest lzw(13, false);
    lzw.decoder.reset();
    call(*lzw.workspace, Bytes(stream.begin(), stream.begin() + 5), 4096, 0);
    Call b = call(*lzw.workspace, Bytes(stream.begin() + 5, stream.end()), 2, 1);
    EXPECT_EQ(b.done, 0);
    EXPECT_EQ(b.consumed, 0);
    EXPECT_EQ(std::string(b.out.begin(), b.out.end()), "ab");
    Call c = call(*lzw.workspace, Bytes(stream.begin() + 5, stream.end()), 4096, 1);
    EXPECT_EQ(c.done, 1);
    EXPECT_EQ(std::string(c.out.begin(), c.out.end()), "cdefgh");
  }
}

// Strings longer than the room, and longer than what the length cache
// holds, come out across calls.
TEST(Lzw, LongStringsAcrossRooms) {
  std::vector<unsigned> codes = {'a'};
  for (unsigned code = 257; code < 257 + 600; ++code) codes.push_back(code);  // lengths 2 .. 601
  for (unsigned code = 257 + 599; code > 257 + 500; --code) codes.push_back(code);
  Bytes expected;
  ASSERT_TRUE(lzw_test::reference_decode(codes, 13, expected));
  expect_under_every_split(pack_codes(codes, 13), 13, false, expected, "long strings");
}

// Codes above 7645 have no cached length; the full table is used unchanged.
TEST(Lzw, HighCodesOfAFullTable) {
  std::vector<unsigned> codes;
  std::mt19937 rng(7);
  for (unsigned i = 0; i < 7936; ++i) codes.push_back(i < 256 ? i : (i % 3 ? rng() % 256 : 257 + rng() % (i - 1)));
  for (unsigned i = 0; i < 5000; ++i) codes.push_back(7600 + rng() % 592);
  Bytes expected;
  ASSERT_TRUE(lzw_test::reference_decode(codes, 13, expected));
  expect_under_every_split(pack_codes(codes, 13), 13, false, expected, "high codes");
}

// Damaged streams end as complete, quickly, without writing outside the room.
TEST(Lzw, DamagedStreamsEnd) {
  struct Case {
    const char* name;
    std::vector<unsigned> codes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // 258 is made with prefix 300, not made yet: using it ends the stream.
      {"prefix not yet made", {'a', 300, 'b', 258}, "aaab"},
      {"prefix not yet made, entries between", {'a', 300, 'b', 'c', 'd', 'e', 258}, "aaabcde"},
      {"code above next_free twice", {'a', 'b', 400, 401}, "abbb"},
  };
  for (const auto& c : cases) {
    Bytes stream = pack_codes(c.codes, 13);
    expect_under_every_split(stream, 13, false, bytes_of(c.expected), c.name);
  }
}

// An entry can be made with itself as its prefix: a code one above next_free
// is taken as the previous string and its first byte, and the entry made
// after it links to that code. Using such an entry ends the stream, however
// many codes follow and whether or not the table is full.
TEST(Lzw, SelfLinkedEntryEnds) {
  std::vector<unsigned> to_full_nine;  // 0 .. 253 make entries 256 .. 509
  for (unsigned i = 0; i < 254; ++i) to_full_nine.push_back(i);
  Bytes full_nine_out(to_full_nine.begin(), to_full_nine.end());
  full_nine_out.insert(full_nine_out.end(), {253, 253, 'b'});
  auto with = [](std::vector<unsigned> codes, std::initializer_list<unsigned> more) {
    codes.insert(codes.end(), more);
    return codes;
  };
  struct Case {
    const char* name;
    std::vector<unsigned> codes;
    unsigned max_width;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      // 257 = "aa"; 258 links to 258.
      {"258 -> 258", {'a', 258, 'b', 258, 'c', 'd'}, 13, bytes_of("aaab")},
      {"258 -> 258, used after other entries", {'a', 258, 'b', 'c', 259, 257, 258, 'e'}, 13, bytes_of("aaabcbcaa")},
      {"after a clear", {'x', 'y', CLEAR, 'a', 258, 'b', 258}, 13, bytes_of("xyaaab")},
      // The last entry of a nine-bit table: 511 links to 511, the width
      // grows to ten bits and the table stays full.
      {"last entry of a full table", with(to_full_nine, {511, 'b', 511, 'c'}), 9, full_nine_out},
      {"last entry of a full table, used later", with(to_full_nine, {511, 'b', 300, 'z', 511, 'c'}), 9,
       [&] {
         Bytes b = full_nine_out;
         b.insert(b.end(), {43, 44, 'z'});  // 300 = (43, 44)
         return b;
       }()},
  };
  for (const auto& c : cases) {
    Bytes stream = pack_codes(c.codes, c.max_width);
    ASSERT_TRUE(lzw_test::reference_expand(stream, c.max_width, false) == c.expected) << c.name;
    for (bool rle : {false, true}) {
      // Method 8 takes the same strings through the run-length stage (the
      // bytes 0 .. 253 hold an escape and its count).
      const Bytes expected = rle ? lzw_test::reference_expand(stream, c.max_width, true) : c.expected;
      LzwUnderTest lzw(c.max_width, rle, 0x00);
      for (const auto& schedule : harness::standard_schedules()) {
        auto r = harness::run(lzw.decoder, stream, schedule, 1u << 20);
        ASSERT_TRUE(r.done) << c.name << " / " << schedule.name << ": " << r.problem;
        EXPECT_EQ(r.consumed, stream.size()) << c.name << " / " << schedule.name;
        EXPECT_LE(r.calls, stream.size() + 2) << c.name << " / " << schedule.name;
        EXPECT_TRUE(r.output == expected) << c.name << " / " << schedule.name << (rle ? " rle" : "") << ": "
                                          << r.output.size() << " bytes, expected " << expected.size();
      }
    }
  }
}

// Random bytes as a code stream: every split ends with done and the same
// output, and no call reports more than it was given.
TEST(Lzw, RandomStreamsEndTheSameUnderEverySplit) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    Bytes stream = lzw_test::make_random(seed * 97, seed);
    unsigned width = 9 + seed % 5;
    bool rle = seed % 2 == 0;
    LzwUnderTest lzw(width, rle);
    Bytes first;
    bool have = false;
    for (const auto& schedule : harness::standard_schedules()) {
      auto r = harness::run(lzw.decoder, stream, schedule, 1u << 26);
      ASSERT_TRUE(r.done) << seed << " " << schedule.name << " " << r.problem;
      if (!have) first = r.output, have = true;
      ASSERT_TRUE(r.output == first) << seed << " " << schedule.name;
    }
    EXPECT_TRUE(first == lzw_test::reference_expand(stream, width, rle)) << seed;
  }
}

// Streams of random codes, some of them damaged, give what the step-by-step
// reference reader gives, under every split. Codes mostly name entries that
// exist, often the newest one, so strings grow long and the table fills.
TEST(Lzw, RandomCodeListsMatchTheReference) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    unsigned width = 9 + seed % 5;
    bool rle = seed % 4 == 0;
    std::vector<unsigned> codes;
    unsigned next_free = 256;
    unsigned count = 2000 + rng() % (seed > 20 ? 3000 : 12000);
    for (unsigned i = 0; i < count; ++i) {
      unsigned r = rng() % 1000, code;
      if (seed > 20 && r >= 8) r = 8 + r % 320;  // mostly the newest entries: long strings
      if (r < 3 && seed % 3 == 0)
        code = CLEAR;
      else if (r < 6 && seed % 2 == 0)
        code = next_free + rng() % 3;  // at or above next_free
      else if (r < 8 && seed % 5 == 0)
        code = rng() % 8192;  // anything
      else if (r < 250 && next_free > 257)
        code = next_free - 1;  // the newest entry: strings grow long
      else if (r < 330 && next_free > 257 && next_free < (1u << width))
        code = next_free;  // the previous string and its first byte
      else if (r < 500 && next_free > 257)
        code = next_free - 1 - rng() % std::min(next_free - 257, 40u);  // a recent entry
      else if (r < 700 && next_free > 257)
        code = 257 + rng() % (next_free - 257);
      else
        code = rng() % 256;
      unsigned limit = 1u << width;
      code &= (width == 9 && next_free >= 512) || limit <= 512 ? 1023 : limit - 1;
      codes.push_back(code);
      if (code == CLEAR)
        next_free = 256;
      else if (next_free < limit)
        ++next_free;
    }
    Bytes stream = pack_codes(codes, width);
    Bytes expected = lzw_test::reference_expand(stream, width, rle);
    LzwUnderTest lzw(width, rle);
    for (const auto& schedule : harness::standard_schedules()) {
      auto r = harness::run(lzw.decoder, stream, schedule, 1u << 28);
      ASSERT_TRUE(r.done) << seed << " " << schedule.name << " " << r.problem;
      ASSERT_TRUE(r.output == expected) << "seed " << seed << " / " << schedule.name << ": " << r.output.size()
                                        << " bytes, expected " << expected.size();
    }
  }
}

// A stream cut anywhere completes with a prefix of the whole output.
TEST(Lzw, TruncatedStreams) {
  Bytes data = lzw_test::make_text(60000, 3);
  Bytes stream = encode_lzw(data.data(), data.size(), 13, false);
  for (size_t cut : {size_t{1}, size_t{2}, size_t{8}, size_t{9}, size_t{10}, size_t{1000}, stream.size() / 2,
                     stream.size() - 1}) {
    Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    LzwUnderTest lzw(13, false);
    Bytes first;
    bool have = false;
    for (const auto& schedule : harness::standard_schedules()) {
      auto r = harness::run(lzw.decoder, part, schedule);
      ASSERT_TRUE(r.done) << cut << " " << schedule.name << " " << r.problem;
      ASSERT_LE(r.output.size(), data.size());
      ASSERT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin())) << cut;
      if (!have) first = r.output, have = true;
      ASSERT_TRUE(r.output == first) << cut << " " << schedule.name;
    }
  }
}

// Method 8: the decoded bytes pass the run-length rules.
TEST(Lzw, RunLengthStage) {
  struct Case {
    const char* name;
    Bytes decoded;  // what the LZW stage yields
    Bytes expected;
  };
  Bytes long_run = {'X', 0x90, 0xFF, 'Y'};
  Bytes long_expected(255, 'X');
  long_expected.push_back('Y');
  const std::vector<Case> cases = {
      {"escaped escape", {'A', 0x90, 0x00, 'B'}, {'A', 0x90, 'B'}},
      {"count after an escaped escape repeats the literal before", {'A', 0x90, 0x00, 0x90, 0x03},
       {'A', 0x90, 'A', 'A'}},
      {"count of one adds nothing", {'A', 0x90, 0x01}, {'A'}},
      {"run longer than a small room", long_run, long_expected},
      {"lone escape at the end is dropped", {'A', 'B', 0x90}, {'A', 'B'}},
  };
  for (const auto& c : cases) {
    std::vector<unsigned> codes(c.decoded.begin(), c.decoded.end());
    expect_under_every_split(pack_codes(codes, 13), 13, true, c.expected, c.name);
  }
  // An escape and its count in different strings and calls.
  std::vector<unsigned> codes = {'A', 0x90, 0x05, 258};  // 258 = (0x90, 0x05)
  expect_under_every_split(pack_codes(codes, 13), 13, true, bytes_of("AAAAAAAAA"), "escape split over strings");
}

// A run-length repeat that spans the end of a room is finished in the next
// call before anything else.
TEST(Lzw, RepeatAcrossTheRoom) {
  Bytes stream = pack_codes({'Q', 0x90, 0xFF, 'R'}, 13);
  LzwUnderTest lzw(13, true);
  lzw.decoder.reset();
  Call a = call(*lzw.workspace, stream, 101, 1);
  EXPECT_EQ(a.done, 0);
  EXPECT_EQ(a.written, 101);
  EXPECT_EQ(a.consumed, 0);
  Bytes rest(stream.begin() + a.consumed, stream.end());
  Call b = call(*lzw.workspace, rest, 4096, 1);
  EXPECT_EQ(b.done, 1);
  Bytes all = a.out;
  all.insert(all.end(), b.out.begin(), b.out.end());
  Bytes expected(255, 'Q');
  expected.push_back('R');
  EXPECT_EQ(all, expected);
}

// Whatever another member left in the workspace is overwritten or ignored.
TEST(Lzw, WorkspaceLeftoversDoNotMatter) {
  Bytes data = lzw_test::make_text(200000, 11);
  Bytes stream = encode_lzw(data.data(), data.size(), 13, false);
  Bytes packed = encode_lzw(data.data(), data.size(), 12, true);
  Bytes stream8(packed.begin() + 1, packed.end());
  for (uint8_t fill : {0x00, 0xFF, 0x5A}) {
    LzwUnderTest lzw(13, false, fill);
    auto r = harness::run(lzw.decoder, stream, harness::standard_schedules()[0]);
    ASSERT_TRUE(r.done);
    EXPECT_TRUE(r.output == data);
    // A method-8 member in the same workspace, then method 9 again.
    LzwUnderTest rle(12, true, lzw.workspace);
    auto r8 = harness::run(rle.decoder, stream8, harness::standard_schedules()[4]);
    ASSERT_TRUE(r8.done);
    EXPECT_TRUE(r8.output == data);
    auto again = harness::run(lzw.decoder, stream, harness::standard_schedules()[7]);
    EXPECT_TRUE(again.output == data);
  }
}

// The encoder's streams come back whole under every split, for every width,
// with and without the run-length stage.
TEST(LzwEncoder, RoundTrips) {
  struct Data {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Data> inputs = {
      {"empty", {}},
      {"one byte", {0x90}},
      {"text", lzw_test::make_text(300000, 1)},
      {"binary", lzw_test::make_binary(300000, 2)},
      {"random", lzw_test::make_random(200000, 3)},
      {"repetitive", lzw_test::make_repetitive(400000)},
  };
  for (const auto& d : inputs) {
    for (unsigned width = 9; width <= 13; ++width) {
      for (bool rle : {false, true}) {
        Bytes stream = encode_lzw(d.bytes.data(), d.bytes.size(), width, rle);
        if (rle) {
          ASSERT_FALSE(stream.empty());
          ASSERT_EQ(stream[0], width);
          stream.erase(stream.begin());
        }
        expect_under_every_split(stream, width, rle, d.bytes,
                                 std::string(d.name) + " width " + std::to_string(width) + (rle ? " rle" : ""));
      }
    }
  }
}

// Rooms far below what the pipeline gives still come out right: every path
// that writes more than one byte at a time must fall back near the room's end.
TEST(Lzw, TinyRooms) {
  Bytes data = lzw_test::make_binary(30000, 8);
  Bytes text = lzw_test::make_text(30000, 9);
  data.insert(data.end(), text.begin(), text.end());
  Bytes repetitive = lzw_test::make_repetitive(20000);
  data.insert(data.end(), repetitive.begin(), repetitive.end());
  for (bool rle : {false, true}) {
    Bytes stream = encode_lzw(data.data(), data.size(), 12, rle);
    if (rle) stream.erase(stream.begin());
    LzwUnderTest lzw(12, rle);
    for (const harness::Schedule& schedule :
         {harness::Schedule{"rooms 1..17", {64, 3, 4000}, {1, 2, 3, 5, 7, 8, 9, 11, 13, 16, 17}},
          harness::Schedule{"room 1", {1}, {1}}, harness::Schedule{"room 9", {65024}, {9}}}) {
      auto r = harness::run(lzw.decoder, stream, schedule);
      ASSERT_TRUE(r.done) << schedule.name << " " << r.problem;
      ASSERT_TRUE(r.output == data) << schedule.name << (rle ? " rle" : "");
    }
  }
}

// The encoder restarts the table when the ratio falls: random data after
// text makes clear codes, and the stream stays smaller than its input.
TEST(LzwEncoder, ClearsAndCompresses) {
  Bytes data = lzw_test::make_text(200000, 5);
  Bytes noise = lzw_test::make_random(100000, 6);
  data.insert(data.end(), noise.begin(), noise.end());
  Bytes more = lzw_test::make_text(200000, 7);
  data.insert(data.end(), more.begin(), more.end());
  Bytes stream = encode_lzw(data.data(), data.size(), 13, false);
  EXPECT_LT(stream.size(), data.size() * 3 / 4);
  expect_under_every_split(stream, 13, false, data, "text, noise, text");
}

// Method 8: reset leaves the run-length stage's last byte alone, so a member
// whose first string is an escape and a count repeats the last byte of the
// member before, in every split.
TEST(Lzw, CountBeforeAnyLiteralRepeatsTheLastByteOfTheMemberBefore) {
  auto ws = std::make_shared<Bytes>(lzw_test::BLOCK_BYTES, 0);
  Bytes opening = pack_codes({0x90, 4, 'z'}, 12);
  for (char before : {'A', 'q'}) {
    for (const auto& schedule : harness::standard_schedules()) {
      LzwUnderTest earlier(12, true, ws);
      auto first = harness::run(earlier.decoder, pack_codes({unsigned(before)}, 12), schedule);
      ASSERT_TRUE(first.done);
      LzwUnderTest next(12, true, ws);
      auto r = harness::run(next.decoder, opening, schedule);
      ASSERT_TRUE(r.done) << schedule.name;
      EXPECT_EQ(std::string(r.output.begin(), r.output.end()), std::string(3, before) + "z") << schedule.name;
    }
  }
}
