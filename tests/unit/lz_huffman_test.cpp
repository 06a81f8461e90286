#include <gtest/gtest.h>

#include <random>

#include "lz_huffman_support.h"

using harness::Bytes;
using lz_huffman::Build;
using lz_huffman::StreamBuilder;
using lz_huffman::Tree;
using lz_huffman::Workspace;

namespace {

struct Call {
  Bytes out;
  uint16_t consumed;
  uint8_t done;
};

Call call(Workspace& ws, const Bytes& in, uint16_t room, uint16_t final) {
  Call c;
  c.out.assign(room, 0xCD);
  uint16_t a = static_cast<uint16_t>(in.size()), r = room;
  c.done = LzHuffmanDecoder::expand(in.empty() ? nullptr : in.data(), a, c.out.data(), r, ws.data(), final,
                                    ws.context.get());
  c.out.resize(r);
  c.consumed = a;
  return c;
}

std::vector<unsigned> range(unsigned from, unsigned to) {
  std::vector<unsigned> v;
  for (unsigned i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Literals 0..255, the end, lengths 3 to 46 and a few longer ones.
const std::vector<unsigned> LENGTHS = {3, 4, 5, 10, 20, 46, 50, 200, 255};
Tree full_tree() {
  std::vector<unsigned> s = range(0, 300);
  for (unsigned l : {50u, 200u, 255u}) s.push_back(l + 254);
  return Tree::balanced(s);
}

std::vector<harness::Schedule> schedules_with_tiny_rooms() {
  auto all = harness::standard_schedules();
  all.push_back({"tiny-rooms", {5, 1, 64}, {1, 2, 3, 7, 300, 4}});
  all.push_back({"room-257", {65024}, {257, 256, 258}});
  return all;
}

void expect_round(const Bytes& stream, const Bytes& expected, const char* what) {
  for (Build b : {Build::Fast, Build::Dos16, Build::Portable})
    for (const auto& s : schedules_with_tiny_rooms()) {
      Workspace ws;
      Bytes out;
      std::string diff = lz_huffman::lockstep(lz_huffman::decoder(ws, b), stream, s, &out);
      ASSERT_EQ(diff, "") << what;
      ASSERT_EQ(out, expected) << what << " " << s.name;
    }
}

}  // namespace

TEST(LzHuffman, WorkedExamples) {
  struct Case {
    Bytes stream, output;
  } cases[] = {
      {{0x04, 0x00, 0x09, 0x05, 0x09, 0x16, 0x01, 0x20, 0x0C}, {0x41, 0x41, 0x41, 0x41}},
      {{0x04, 0x00, 0x09, 0x05, 0x09, 0x16, 0x01, 0x10, 0x0C}, {0x20, 0x20, 0x20, 0x41}},
  };
  for (const auto& c : cases) {
    Workspace ws;
    LzHuffmanDecoder::reset(ws.data());
    Call r = call(ws, c.stream, 4096, 1);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.out, c.output);
    EXPECT_EQ(r.consumed, 9);
    EXPECT_EQ(ws.reach(), 64);
    expect_round(c.stream, c.output, "worked example");
  }
  EXPECT_EQ(LzHuffmanDecoder::workspace_size(), 9462);
}

TEST(LzHuffman, NoInputRightAfterReset) {
  Workspace ws;
  LzHuffmanDecoder::reset(ws.data());
  Call r = call(ws, {}, 4096, 0);
  EXPECT_EQ(r.done, 0);
  EXPECT_EQ(r.consumed, 0);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(ws.resume_point(), 0);
  r = call(ws, {}, 4096, 1);
  EXPECT_EQ(r.done, 1);
  EXPECT_TRUE(r.out.empty());
}

// Every resume point, consumption and per-call output, against the plain
// reference, for hand-made and random streams, cut anywhere.
TEST(LzHuffman, MatchesReferenceOnRandomStreams) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<unsigned> syms = range(0, 509);
    std::shuffle(syms.begin(), syms.end(), rng);
    syms.resize(2 + rng() % 314);
    if (trial % 3 == 0) syms.push_back(256);  // may end early
    std::sort(syms.begin(), syms.end());
    syms.erase(std::unique(syms.begin(), syms.end()), syms.end());
    std::shuffle(syms.begin(), syms.end(), rng);
    Tree t = Tree::balanced(syms);
    if (trial % 4 == 1) {  // lopsided: codes far longer than the look-up
      std::vector<unsigned> few(syms.begin(), syms.begin() + std::min<size_t>(syms.size(), 40));
      t = Tree::chain(few);
    }
    lz_huffman::BitWriter w;
    t.write_table(w, trial % 5 == 0 ? 16 : 0);
    size_t body = 1 + rng() % (trial % 2 ? 3000 : 40);
    for (size_t i = 0; i < body; ++i) w.put(rng() & 0xFF, 8);
    Bytes stream = w.finish();
    if (trial % 7 == 3) stream.resize(rng() % stream.size());  // ends anywhere
    for (Build b : {Build::Fast, Build::Dos16, Build::Portable})
      for (const auto& s : schedules_with_tiny_rooms()) {
        Workspace ws;
        ASSERT_EQ(lz_huffman::lockstep(lz_huffman::decoder(ws, b), stream, s), "") << "trial " << trial;
      }
  }
}

// The number of low bits steps up after 4, 68, 196, 452, 964, 1,988 and
// 4,036 bytes; a match at each side of a step reaches its largest distance.
TEST(LzHuffman, LowBitsGrowWithOutput) {
  const unsigned steps[] = {0, 3, 4, 67, 68, 195, 196, 451, 452, 963, 964, 1987, 1988, 4035, 4036, 9000};
  for (unsigned produced : steps) {
    StreamBuilder b(full_tree());
    std::mt19937 rng(produced);
    for (unsigned i = 0; i < produced; ++i) b.literal(static_cast<uint8_t>(rng()));
    unsigned n = lz_huffman::low_bits_for(produced);
    b.match(5, 64u << n);  // the largest distance for n
    b.match(3, 1);
    b.literal('z');
    b.end();
    Bytes expected = b.expected;
    expect_round(b.bytes(), expected, "low bits");
  }
  EXPECT_EQ(lz_huffman::low_bits_for(3), 0u);
  EXPECT_EQ(lz_huffman::low_bits_for(4), 1u);
  EXPECT_EQ(lz_huffman::low_bits_for(4036), 7u);
}

TEST(LzHuffman, ReachStopsAt65535) {
  StreamBuilder b(full_tree());
  for (int i = 0; i < 300; ++i) b.match(255, 1 + static_cast<unsigned>(i) % 200);
  b.match(4, 8192);
  b.end();
  Bytes stream = b.bytes();
  Workspace ws;
  harness::Outcome r = harness::run(lz_huffman::decoder(ws), stream, harness::standard_schedules()[0]);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.output, b.expected);
  EXPECT_EQ(ws.reach(), 65535);
  expect_round(stream, b.expected, "reach");
}

// A match is started only in a room larger than it; a literal may fill the
// room. Either way the call stops and the next one goes on from there.
TEST(LzHuffman, RoomEdges) {
  StreamBuilder b(full_tree());
  for (int i = 0; i < 100; ++i) b.literal(static_cast<uint8_t>('a' + i % 26));
  b.match(10, 26);
  b.literal('!');
  b.end();
  Bytes stream = b.bytes();
  struct Case {
    uint16_t room;
    size_t first;
    uint8_t resume;
  } cases[] = {{110, 100, 6}, {111, 111, 5}, {100, 100, 5}, {112, 111, 0}};
  for (const auto& c : cases) {
    Workspace ws;
    LzHuffmanDecoder::reset(ws.data());
    Call r = call(ws, stream, c.room, 1);
    ASSERT_EQ(r.out.size(), c.first) << c.room;
    if (c.resume == 0) {
      EXPECT_EQ(r.done, 1);
      continue;
    }
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(ws.resume_point(), c.resume);
    EXPECT_LE(ws.bit_count(), 15);
    Bytes rest(stream.begin() + r.consumed, stream.end());
    Call r2 = call(ws, rest, 4096, 1);
    EXPECT_EQ(r2.done, 1);
    r.out.insert(r.out.end(), r2.out.begin(), r2.out.end());
    EXPECT_EQ(r.out, b.expected) << c.room;
  }
}

// Distances up to 8,192 served partly from the window, partly from the call's
// own output, with rooms of 4,096.
TEST(LzHuffman, WindowServesFullDistanceAcrossCalls) {
  StreamBuilder b(full_tree());
  std::mt19937 rng(3);
  for (int i = 0; i < 9000; ++i) b.literal(static_cast<uint8_t>(rng()));
  for (int i = 0; i < 200; ++i) b.match(LENGTHS[rng() % LENGTHS.size()], 8192 - rng() % 3000);
  b.match(255, 8192);
  b.end();
  expect_round(b.bytes(), b.expected, "window");
}

// Bytes before the first are spaces, whatever an earlier member left.
TEST(LzHuffman, SpacesBeforeFirstByteWhateverCameBefore) {
  Workspace ws;
  std::fill(ws.block.begin(), ws.block.end(), 0xAA);
  StreamBuilder first(full_tree());
  for (int i = 0; i < 9000; ++i) first.literal('#');
  first.end();
  harness::Outcome r1 = harness::run(lz_huffman::decoder(ws), first.bytes(), harness::standard_schedules()[0]);
  ASSERT_EQ(r1.output, first.expected);

  StreamBuilder second(Tree::balanced({'x', 256, 260, 300}));
  second.match(6, 64);
  second.literal('x');
  second.match(46, 2);
  second.end();
  harness::Outcome r2 = harness::run(lz_huffman::decoder(ws), second.bytes(), harness::standard_schedules()[2]);
  EXPECT_TRUE(r2.done);
  EXPECT_EQ(r2.output, second.expected);
  EXPECT_EQ(Bytes(r2.output.begin(), r2.output.begin() + 6), Bytes(6, 0x20));
}

// Tables no valid stream has end the member at once, having written nothing
// and touched nothing outside the workspace.
TEST(LzHuffman, DamagedTablesEndTheMember) {
  auto header = [](unsigned count, unsigned width) {
    lz_huffman::BitWriter w;
    w.put(count, 16);
    w.put(width, 8);
    return w;
  };
  std::vector<std::pair<std::string, Bytes>> cases;
  for (unsigned count : {0u, 1u, 630u, 65535u}) {
    lz_huffman::BitWriter w = header(count, 10);
    for (int i = 0; i < 700; ++i) w.put(0x2A5, 10);
    cases.push_back({"node_count " + std::to_string(count), w.finish()});
  }
  for (unsigned width : {0u, 17u, 255u}) {
    lz_huffman::BitWriter w = header(4, width);
    for (int i = 0; i < 20; ++i) w.put(0x55, 8);
    cases.push_back({"width " + std::to_string(width), w.finish()});
  }
  auto table = [&](std::vector<uint16_t> values, const char* name) {
    lz_huffman::BitWriter w = header(static_cast<unsigned>(values.size()), 16);
    for (uint16_t v : values) w.put(v, 16);
    for (int i = 0; i < 50; ++i) w.put(0, 8);
    cases.push_back({name, w.finish()});
  };
  table({4 + 65, 3, 4 + 256, 0}, "internal entry past the table");
  table({4 + 65, 4 + 510, 4 + 256, 0}, "symbol 510");
  table({4 + 65, 65535, 4 + 256, 0}, "value 65535");
  for (const auto& c : cases)
    for (Build b : {Build::Fast, Build::Dos16, Build::Portable})
      for (const auto& s : harness::standard_schedules()) {
        Workspace ws;
        harness::Outcome r = harness::run(lz_huffman::decoder(ws, b), c.second, s);
        EXPECT_TRUE(r.done) << c.first << " " << s.name << r.problem;
        EXPECT_TRUE(r.output.empty()) << c.first;
        EXPECT_LE(r.calls, c.second.size() + 1) << c.first;
        Workspace ws2;
        EXPECT_EQ(lz_huffman::lockstep(lz_huffman::decoder(ws2, b), c.second, s), "") << c.first;
      }
}

// A tree whose branches lead back to itself takes bits until the input ends;
// each bit costs one step, so it ends after one pass over the input.
TEST(LzHuffman, LoopingTreeEndsWithTheInput) {
  struct Case {
    std::vector<uint16_t> values;
    bool literals;
  } cases[] = {
      {{0, 0}, false},                      // both branches back to the root
      {{6 + 'q', 4, 2, 0, 0, 2}, true},  // loops beside a literal
  };
  for (const auto& c : cases) {
    lz_huffman::BitWriter w;
    w.put(static_cast<uint32_t>(c.values.size()), 16);
    w.put(16, 8);
    for (uint16_t v : c.values) w.put(v, 16);
    std::mt19937 rng(1);
    for (int i = 0; i < 60000; ++i) w.put(rng() & 0xFF, 8);
    Bytes stream = w.finish();
    for (Build b : {Build::Fast, Build::Dos16, Build::Portable})
      for (const auto& s : harness::standard_schedules()) {
        Workspace ws;
        harness::Outcome r = harness::run(lz_huffman::decoder(ws, b), stream, s);
        EXPECT_TRUE(r.done) << s.name << r.problem;
        EXPECT_EQ(r.consumed, stream.size());
        if (!c.literals) {
          EXPECT_TRUE(r.output.empty());
        }
        EXPECT_LE(r.calls, stream.size() + 200);
      }
    Workspace ws;
    EXPECT_EQ(lz_huffman::lockstep(lz_huffman::decoder(ws), stream, harness::standard_schedules()[4]), "");
  }
}

// The stream's last bits: a distance cut short reads zeros, a code cut short
// is dropped, and a missing end code ends the member with the input.
TEST(LzHuffman, StreamEnds) {
  StreamBuilder b(full_tree());
  for (int i = 0; i < 40; ++i) b.literal(static_cast<uint8_t>(i));
  b.match(20, 1);
  Bytes stream = b.bytes();  // no end code: the last byte's spare bits decode too
  Workspace ws;
  Bytes out;
  ASSERT_EQ(lz_huffman::lockstep(lz_huffman::decoder(ws), stream, harness::standard_schedules()[0], &out), "");
  ASSERT_GE(out.size(), b.expected.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(b.expected.size())), b.expected);
  for (size_t cut = 1; cut < stream.size(); cut += 3) {
    Bytes part(stream.begin(), stream.begin() + static_cast<long>(cut));
    for (const auto& s : schedules_with_tiny_rooms()) {
      Workspace fresh;
      ASSERT_EQ(lz_huffman::lockstep(lz_huffman::decoder(fresh), part, s), "") << cut;
    }
  }
}

// Zero bits lent at the end can decode as matches whose distances need more
// zeros again; the member still ends, after a few such matches.
TEST(LzHuffman, LentZerosDoNotRunForever) {
  StreamBuilder b(Tree::balanced({509, 'a', 256, 300}));  // the match of 255 has code 00
  b.literal('a');
  b.w.put_bits("00");  // a match whose distance lies past the stream's end
  Bytes stream = b.bytes();
  for (Build build : {Build::Fast, Build::Dos16, Build::Portable})
    for (const auto& s : harness::standard_schedules()) {
      Workspace ws;
      harness::Outcome r = harness::run(lz_huffman::decoder(ws, build), stream, s, 1u << 20);
      EXPECT_TRUE(r.done) << s.name << r.problem;
      EXPECT_LT(r.output.size(), 20u * 256);
      EXPECT_EQ(r.output[0], 'a');
      Workspace ws2;
      EXPECT_EQ(lz_huffman::lockstep(lz_huffman::decoder(ws2, build), stream, s), "");
    }
}
