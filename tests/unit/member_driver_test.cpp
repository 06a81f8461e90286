// The member driver on its own: chunks and rooms, the flush rule, the CRC,
// method 8's first byte, failures of the source or the sink, and decoders
// that break their side of the contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"
#include "extract/crc16.h"
#include "extract/member_driver.h"
#include "lzw_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A member in memory, read into an input block in chunks of at most
// `chunk` bytes and written from the output block to `out`.
struct Memory {
  Bytes stream;
  size_t at = 0;
  uint16_t chunk;
  Bytes input, output, workspace = Bytes(DECODER_WORKSPACE_PARAGRAPHS * 16u);
  Bytes out;
  std::vector<uint16_t> writes;
  size_t reads = 0;
  size_t fail_read = SIZE_MAX;  // the read that fails, counted from 0
  size_t fail_write = SIZE_MAX;
  bool stored = false;
  RunLengthState run_length_state = {};
  MemberDriver d = {};

  Memory(Bytes s, uint16_t chunk_limit, uint16_t input_size, uint16_t output_size)
      : stream(std::move(s)), chunk(chunk_limit), input(input_size), output(output_size) {
    d.context = this;
    d.read = [](MemberDriver& driver, uint16_t want) -> uint16_t {
      Memory& m = *static_cast<Memory*>(driver.context);
      if (m.reads++ == m.fail_read) return READ_FAILED;
      EXPECT_LE(want, driver.input_size);
      const uint16_t n = static_cast<uint16_t>(std::min<size_t>({want, m.chunk, m.stream.size() - m.at}));
      if (n != 0) std::memcpy(m.stored ? driver.output : m.input.data(), m.stream.data() + m.at, n);
      m.at += n;
      return n;
    };
    d.write = [](MemberDriver& driver, uint16_t count) {
      Memory& m = *static_cast<Memory*>(driver.context);
      if (m.writes.size() == m.fail_write) return false;
      m.writes.push_back(count);
      m.out.insert(m.out.end(), driver.output, driver.output + count);
      return true;
    };
    d.progress = [](MemberDriver&) {};
    d.input = input.data();
    d.input_size = input_size;
    d.output = output.data();
    d.output_size = output_size;
    d.workspace = workspace.data();
    d.run_length = &run_length_state;
    d.compressed_size = static_cast<uint32_t>(stream.size());
  }

  MemberEnd run(uint8_t method) {
    stored = method == Stored;
    MemberEnd end = drive_member(d, method);
    if (end == MemberEnd::Complete) {
      EXPECT_TRUE(flush_output(d));
    }
    return end;
  }
};

Bytes encode(uint8_t method, const Bytes& data) {
  switch (method) {
    case RunLength: return encode_run_length(data.data(), data.size());
    case LzwRle: return encode_lzw(data.data(), data.size(), 13, true);
    case Lzw13: return encode_lzw(data.data(), data.size(), 13, false);
    case AdaptiveLzw: return encode_adaptive_lzw(data.data(), data.size());
    case LzHuffman: return encode_lz_huffman(data.data(), data.size());
    default: return data;
  }
}

TEST(MemberDriver, EveryMethodWithAnyBuffers) {
  Bytes data = lzw_test::make_text(150000, 7);
  data.insert(data.end(), 3000, 0x90);  // runs, and the run-length escape
  uint16_t crc = 0;
  for (size_t at = 0; at < data.size(); at += 60000)
    crc = crc16_update_bytewise(crc, static_cast<uint16_t>(std::min<size_t>(60000, data.size() - at)),
                                data.data() + at);

  struct Buffers {
    uint16_t chunk, input, output;
  };
  const Buffers buffers[] = {
      {65024, 65024, 65024}, {1024, 1024, 1024}, {1, 1024, 4597}, {777, 1024, 1536}, {65024, 2048, 501 + 512},
  };
  for (uint8_t method : {Stored, RunLength, LzwRle, Lzw13, AdaptiveLzw, LzHuffman}) {
    const Bytes stream = encode(method, data);
    for (const Buffers& b : buffers) {
      // A stored member is its own output: both blocks are the input buffer.
      const uint16_t output_size = method == Stored ? b.input : b.output;
      SCOPED_TRACE(std::to_string(method) + ": chunks of " + std::to_string(b.chunk) + ", output " +
                   std::to_string(output_size));
      Memory m(stream, b.chunk, b.input, output_size);
      ASSERT_EQ(m.run(method), MemberEnd::Complete);
      EXPECT_TRUE(m.out == data);
      EXPECT_EQ(m.d.crc, crc);
      EXPECT_EQ(m.d.produced, data.size());
      // Every write but the last fills the buffer to within the flush threshold.
      for (size_t i = 0; i + 1 < m.writes.size(); ++i)
        EXPECT_GE(m.writes[i], method == Stored ? std::min(b.chunk, b.input) : output_size - FLUSH_THRESHOLD) << i;
    }
  }
}

// A scripted decoder: each call takes what the script says and records what
// it was given.
struct Call {
  uint16_t consume, produce;  // at most what was given; 0xFFFF reports more than that
  uint8_t done;
};
std::vector<Call> script;
size_t next_call;
struct Given {
  uint16_t available, room, final;
};
std::vector<Given> given;

uint8_t scripted(const uint8_t SFX_IN*, uint16_t& available, uint8_t SFX_OUT* output, uint16_t& room, uint8_t*,
                 uint16_t final, DecoderContext*) {
  given.push_back({available, room, final});
  const Call c = next_call < script.size() ? script[next_call++] : Call{0, 0, 0};
  available = std::min(c.consume, available);
  if (c.consume == 0xFFFF) available = c.consume;
  const uint16_t n = std::min(c.produce, room);
  std::memset(output, 'x', n);
  room = c.produce == 0xFFFF ? c.produce : n;
  return c.done;
}

TEST(MemberDriver, HowAMemberEnds) {
  constexpr uint16_t ALL = 0xFFFE;  // everything offered
  constexpr uint16_t MORE = 0xFFFF; // more than offered
  struct Case {
    const char* what;
    std::vector<Call> calls;
    MemberEnd end;
    size_t calls_made;
  };
  const std::vector<Case> cases = {
      {"complete", {{ALL, 100, 0}, {ALL, 100, 0}, {0, 7, 1}}, MemberEnd::Complete, 3},
      {"complete before all input was read", {{10, 5, 1}}, MemberEnd::Complete, 1},
      // Idle calls after progress start the count again.
      {"stalls", {{ALL, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 9, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       MemberEnd::Stalled, 7},
      {"stalls with input left", {{10, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, MemberEnd::Stalled, 4},
      {"consumes more than offered", {{MORE, 0, 0}}, MemberEnd::Overrun, 1},
      {"produces more than its room", {{ALL, MORE, 0}}, MemberEnd::Overrun, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script = c.calls;
    next_call = 0;
    given.clear();
    Memory m(Bytes(3000, 'a'), 1000, 1024, 1024);
    EXPECT_EQ(drive_decoder(m.d, scripted, m.d.workspace), c.end);
    EXPECT_EQ(given.size(), c.calls_made);
    for (const Given& g : given) {
      EXPECT_GE(g.room, MIN_ROOM);
      EXPECT_LE(g.room, MAX_ROOM);
      if (g.available == 0) {
        EXPECT_EQ(g.final, 1);  // no call without input before the end
      }
    }
  }
  // Completion ends the member at once: the rest is never read.
  script = {{10, 5, 1}};
  next_call = 0;
  Memory early(Bytes(3000, 'a'), 1000, 1024, 1024);
  drive_decoder(early.d, scripted, early.d.workspace);
  EXPECT_EQ(early.reads, 1u);
}

TEST(MemberDriver, Method8FirstByte) {
  struct Case {
    Bytes stream;
    MemberEnd end;
  };
  const Case cases[] = {
      {{}, MemberEnd::NoWidth},
      {{14, 0, 0}, MemberEnd::TooWide},
      {{255}, MemberEnd::TooWide},
  };
  for (const Case& c : cases) {
    Memory m(c.stream, 1024, 1024, 1024);
    EXPECT_EQ(m.run(LzwRle), c.end);
    if (c.end == MemberEnd::TooWide) {
      EXPECT_EQ(m.d.width, c.stream[0]);
    }
    EXPECT_TRUE(m.writes.empty());
  }
  // The byte is read on its own and does not count as compressed data.
  const Bytes data(5000, 'q');
  Memory m(encode(LzwRle, data), 1024, 1024, 1024);
  EXPECT_EQ(m.run(LzwRle), MemberEnd::Complete);
  EXPECT_EQ(m.d.width, 13);
  EXPECT_EQ(m.d.compressed_size, m.stream.size() - 1);
  EXPECT_TRUE(m.out == data);
}

TEST(MemberDriver, SourceAndSinkFailuresEndTheMember) {
  const Bytes data = lzw_test::make_text(20000, 3);
  const Bytes stream = encode(LzHuffman, data);
  for (size_t fail_read : {0, 1, 3}) {
    Memory m(stream, 1024, 1024, 2048);
    m.fail_read = fail_read;
    EXPECT_EQ(m.run(LzHuffman), MemberEnd::Failed);
    EXPECT_EQ(m.reads, fail_read + 1);
  }
  for (uint8_t method : {Stored, LzHuffman}) {
    Memory m(method == Stored ? data : stream, 1024, 1024, 2048);
    m.fail_write = 2;
    EXPECT_EQ(m.run(method), MemberEnd::Failed);
    EXPECT_EQ(m.writes.size(), 2u);
  }
}

}  // namespace
