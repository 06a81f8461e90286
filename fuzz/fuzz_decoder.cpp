// One decoder under fuzzed input, chunk sizes and rooms, driven by the
// stub's member driver.
//
// Layout of the fuzz data: 4 bytes that seed the split, 1 parameter byte,
// then the member's stream. For the LZW target the parameter's bit 4 picks
// method 8, whose stream then starts with the parameter's low four bits as
// its largest code width, and otherwise method 9. The member is expanded
// with the stub's largest buffers and again with fuzzed chunks and buffer
// sizes; both must give the same bytes and the same end, and no decoder may
// report more than it was given or stall. Each chunk is a fresh allocation of
// its exact size, so that reads past it or into a chunk already consumed are
// caught. One workspace serves every input, as in the stub. The whole run
// has the fast paths' context; the split run has it or not by the seed's
// low bit, so that it also holds the fast paths to the portable cores.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "decoders/adaptive_lzw.h"
#include "decoders/adaptive_lzw_state.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"
#include "extract/member_driver.h"

namespace {

alignas(16) uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
HostDecoderContext context;
RunLengthState run_length_state;

// The run-length stage's last byte (methods 3 and 8; for method 10 also the
// copies still owed) survives reset by design; both runs of an input start
// them equal.
void prime() {
#if FUZZ_METHOD == 3
  run_length_state.last_byte = 0;
#elif FUZZ_METHOD == 8
  // A one-code member (the byte 0) sets last_byte first.
  LzwDecoder::reset(workspace, 9, 1, nullptr);
  uint8_t primer[2] = {0, 0}, sink[8];
  uint16_t two = 2, room = sizeof sink;
  LzwDecoder::expand(primer, two, sink, room, workspace, 1, nullptr);
#elif FUZZ_METHOD == 10
  auto* state = reinterpret_cast<AdaptiveLzwState*>(workspace);
  state->repeat_pending = 0;
  state->last_byte = 0;
#endif
}

// Output beyond this is not compared: a bomb is allowed, an endless stream is not.
constexpr size_t OUTPUT_LIMIT = 8u << 20;
constexpr uint16_t BUFFER = 65024;

struct Run {
  const std::vector<uint8_t>& stream;
  std::mt19937* rng;  // null: the stub's largest buffers
  size_t read = 0;
  std::vector<uint8_t> chunk;
  std::vector<uint8_t> output;
};

MemberEnd expand(uint8_t method, const std::vector<uint8_t>& stream, std::mt19937* rng, DecoderContext* caches,
                 std::vector<uint8_t>& output) {
  Run run = {stream, rng, 0, {}, {}};
  std::vector<uint8_t> buffer(BUFFER);
  MemberDriver d = {};
  d.context = &run;
  d.read = [](MemberDriver& driver, uint16_t want) -> uint16_t {
    Run& r = *static_cast<Run*>(driver.context);
    size_t n = std::min<size_t>(want, r.stream.size() - r.read);
    if (r.rng && n > 0) n = std::min<size_t>(n, 1 + (*r.rng)() % 600);
    static const uint8_t nothing = 0;
    r.chunk = std::vector<uint8_t>(r.stream.begin() + static_cast<std::ptrdiff_t>(r.read),
                                   r.stream.begin() + static_cast<std::ptrdiff_t>(r.read + n));
    driver.input = n > 0 ? r.chunk.data() : &nothing;
    r.read += n;
    return static_cast<uint16_t>(n);
  };
  d.write = [](MemberDriver& driver, uint16_t count) {
    Run& r = *static_cast<Run*>(driver.context);
    r.output.insert(r.output.end(), driver.output, driver.output + count);
    if (r.rng) driver.output_size = static_cast<uint16_t>(MIN_ROOM + (*r.rng)() % 7692);
    return r.output.size() <= OUTPUT_LIMIT;
  };
  d.progress = [](MemberDriver&) {};
  d.input_size = BUFFER;
  d.output = buffer.data();
  d.output_size = rng ? static_cast<uint16_t>(MIN_ROOM + (*rng)() % 7692) : BUFFER;
  d.workspace = workspace;
  d.run_length = &run_length_state;
  d.decoder_context = caches;
  d.compressed_size = static_cast<uint32_t>(stream.size());
  prime();
  MemberEnd end = drive_member(d, method);
  if (end == MemberEnd::Complete && !flush_output(d)) end = MemberEnd::Failed;
  output = std::move(run.output);
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  const uint8_t parameter = data[4];
  if (size - 5 > 60000) return 0;
  std::vector<uint8_t> stream;
  uint8_t method = FUZZ_METHOD;
  if (FUZZ_METHOD == LzwRle) {
    if (parameter & 0x10)
      stream.push_back(parameter & 0x0F);
    else
      method = Lzw13;
  }
  stream.insert(stream.end(), data + 5, data + size);

  std::vector<uint8_t> whole, split;
  const MemberEnd whole_end = expand(method, stream, nullptr, &context, whole);
  std::mt19937 rng(seed);
  const MemberEnd split_end = expand(method, stream, &rng, (seed & 1) ? &context : nullptr, split);
  for (MemberEnd end : {whole_end, split_end})
    if (end == MemberEnd::Stalled || end == MemberEnd::Overrun) abort();
  // Failed: the output passed the limit.
  if (whole_end != MemberEnd::Failed && split_end != MemberEnd::Failed)
    if (whole != split || whole_end != split_end) abort();
  return 0;
}
