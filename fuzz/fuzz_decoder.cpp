// One decoder under fuzzed input, chunk sizes and rooms.
//
// Layout of the fuzz data: 4 bytes that seed the split, 1 parameter byte
// (method 8: the maximum code width and the run-length stage), then the
// member's stream. The stream is decoded in one piece and in fuzzed pieces;
// both must give the same bytes and completion, every call must stay inside
// what it was given, and a call that does nothing must not be repeated
// unchanged. One workspace serves every input, as in the stub.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "decoders/adaptive_lzw.h"
#include "decoders/lz_huffman.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"

namespace {

[[maybe_unused]] alignas(16) uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
uint8_t parameter = 0;

// The run-length stage's last byte (methods 3 and 8; for method 10 also the
// copies still owed) survives reset by design; both decodes of an input start
// them equal.
void reset() {
#if FUZZ_METHOD == 3
  RunLengthDecoder::reset();
  uint8_t primer = 0, sink[1];
  uint16_t one = 1, room = 1;
  RunLengthDecoder::expand(&primer, one, sink, room, 1);
  RunLengthDecoder::reset();
#elif FUZZ_METHOD == 8
  // A one-code member (the byte 0) sets last_byte first.
  LzwDecoder::reset(workspace, 9, 1);
  uint8_t primer[2] = {0, 0}, sink[8];
  uint16_t two = 2, room = sizeof sink;
  LzwDecoder::expand(primer, two, sink, room, workspace, 1);
  LzwDecoder::reset(workspace, parameter % 14, (parameter >> 4) & 1);
#elif FUZZ_METHOD == 10
  AdaptiveLzwDecoder::reset(workspace);
  auto* state = reinterpret_cast<AdaptiveLzwState*>(workspace);
  state->repeat_pending = 0;
  state->last_byte = 0;
#else
  LzHuffmanDecoder::reset(workspace);
#endif
}

uint8_t expand(const uint8_t* in, uint16_t& available, uint8_t* out, uint16_t& room, uint16_t final) {
#if FUZZ_METHOD == 3
  return RunLengthDecoder::expand(in, available, out, room, final);
#elif FUZZ_METHOD == 8
  return LzwDecoder::expand(in, available, out, room, workspace, final);
#elif FUZZ_METHOD == 10
  return AdaptiveLzwDecoder::expand(in, available, out, room, workspace, final);
#else
  return LzHuffmanDecoder::expand(in, available, out, room, workspace, final);
#endif
}

// Output beyond this is not compared: a bomb is allowed, an endless stream is not.
constexpr size_t OUTPUT_LIMIT = 8u << 20;

struct Run {
  std::vector<uint8_t> output;
  bool done = false;
};

Run decode(const uint8_t* stream, size_t size, std::mt19937* rng) {
  Run run;
  reset();
  size_t read = 0;
  std::vector<uint8_t> chunk;
  size_t pos = 0;
  uint16_t final = 0;
  auto next_chunk = [&] {
    size_t want = rng ? 1 + (*rng)() % 600 : 65024;
    size_t n = want < size - read ? want : size - read;
    chunk.assign(stream + read, stream + read + n);
    read += n;
    pos = 0;
    final = (n == 0 || read == size) ? 1 : 0;
  };
  next_chunk();
  uint16_t last_available = 0, last_room = 0;
  bool last_idle = false;
  size_t calls = 0;
  std::vector<uint8_t> out;
  for (;;) {
    uint16_t room = rng ? static_cast<uint16_t>(501 + (*rng)() % 3596) : 4096;
    uint16_t available = static_cast<uint16_t>(chunk.size() - pos);
    std::vector<uint8_t> in(chunk.begin() + static_cast<std::ptrdiff_t>(pos), chunk.end());
    out.assign(room, 0xEE);
    uint16_t a = available, r = room;
    uint8_t done = expand(in.data(), a, out.data(), r, final);
    if (a > available || r > room) abort();
    run.output.insert(run.output.end(), out.begin(), out.begin() + r);
    if (done == 1) {
      run.done = true;
      return run;
    }
    bool idle = a == 0 && r == 0;
    if (idle && last_idle && available == last_available && room == last_room) abort();
    last_idle = idle;
    last_available = available;
    last_room = room;
    // Every call must consume, produce, or come with all input read.
    if (idle && !final) abort();
    if (run.output.size() > OUTPUT_LIMIT || ++calls > (1u << 22)) return run;
    pos += a;
    if (pos == chunk.size()) next_chunk();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  parameter = data[4];
  const uint8_t* stream = data + 5;
  size_t n = size - 5;
  if (n > 60000) return 0;
  Run whole = decode(stream, n, nullptr);
  std::mt19937 rng(seed);
  Run split = decode(stream, n, &rng);
  if (whole.output.size() <= OUTPUT_LIMIT && split.output.size() <= OUTPUT_LIMIT) {
    if (whole.output != split.output || whole.done != split.done) abort();
  }
  return 0;
}
