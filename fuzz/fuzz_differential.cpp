// The host build of each decoder (its core and fast path, with a decoder
// context), and its core with the 16-bit build's fast path (the workspace's
// tail as its context), against its portable core, on the same stream under
// the same split: all must give the same bytes, consume the same input, end
// the same way (complete, stalled or past the output limit) and make the
// same number of calls.
//
// Layout of the fuzz data: 4 bytes that seed the split and the workspaces'
// fill, 1 parameter byte, then the member's stream. The parameter's low two
// bits pick method 8, 9, 10 or 11; for method 8 the next three bits give the
// largest code width (9 to 13, more taken as 13). Both workspaces start out
// full of the same byte, as a workspace left by another member would be. The
// host and 16-bit builds keep one workspace and one context for every
// input, as the stub does for every member, so a cache left by an earlier input is there
// to be misread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoder_harness.h"
#include "decoders/adaptive_lzw.h"
#include "decoders/dos16/lz_huffman_fast.h"
#include "decoders/lz_huffman.h"
#include "decoders/lzw.h"

namespace {

alignas(16) uint8_t host_workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
alignas(16) uint8_t core_workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
alignas(16) uint8_t dos16_workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
HostDecoderContext context;
// The 16-bit build's context: the tail of its workspace.
DecoderContext tail_context = [] {
  DecoderContext c;
  lz_huffman::lend_workspace_tail(c, dos16_workspace, sizeof dos16_workspace);
  return c;
}();

harness::Decoder host_decoder(uint8_t method, uint16_t width) {
  uint8_t* w = host_workspace;
  switch (method) {
    case LzwRle:
    case Lzw13:
      return {[=] { LzwDecoder::reset(w, width, method == LzwRle, &context); },
              [=](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                return LzwDecoder::expand(in, a, out, r, w, f, &context);
              }};
    case AdaptiveLzw:
      return {[=] { AdaptiveLzwDecoder::reset(w); },
              [=](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                return AdaptiveLzwDecoder::expand(in, a, out, r, w, f, &context);
              }};
    default:
      return {[=] { LzHuffmanDecoder::reset(w); },
              [=](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                return LzHuffmanDecoder::expand(in, a, out, r, w, f, &context);
              }};
  }
}

harness::Decoder core_decoder(uint8_t method, uint16_t width) {
  uint8_t* w = core_workspace;
  switch (method) {
    case LzwRle:
    case Lzw13:
      return {[=] { LzwDecoder::reset(w, width, method == LzwRle, nullptr); },
              [=](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                return LzwDecoder::expand_core(in, a, out, r, w, f);
              }};
    case AdaptiveLzw:
      return {[=] { AdaptiveLzwDecoder::reset(w); },
              [=](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                return AdaptiveLzwDecoder::expand_core(in, a, out, r, w, f);
              }};
    default:
      return {[=] { LzHuffmanDecoder::reset(w); },
              [=](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                return LzHuffmanDecoder::expand_core(in, a, out, r, w, f);
              }};
  }
}

// The core with the 16-bit build's fast paths, as SFX86.EXE runs it: only
// method 11's takes a context (the workspace's tail), the others get none.
harness::Decoder dos16_decoder(uint8_t method, uint16_t width) {
  uint8_t* w = dos16_workspace;
  switch (method) {
    case LzwRle:
    case Lzw13:
      return {[=] { LzwDecoder::reset(w, width, method == LzwRle, nullptr); },
              [=](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                return LzwDecoder::expand_dos16(in, a, out, r, w, f, nullptr);
              }};
    case AdaptiveLzw:
      return {[=] { AdaptiveLzwDecoder::reset(w); },
              [=](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                return AdaptiveLzwDecoder::expand_dos16(in, a, out, r, w, f, nullptr);
              }};
    default:
      return {[=] { LzHuffmanDecoder::reset(w); },
              [=](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                return LzHuffmanDecoder::expand_dos16(in, a, out, r, w, f, &tail_context);
              }};
  }
}

// Output beyond this is not compared: a bomb is allowed, an endless stream is not.
constexpr uint64_t OUTPUT_LIMIT = 8u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size - 5 > 200000) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  const uint8_t parameter = data[4];
  static const uint8_t methods[4] = {LzwRle, Lzw13, AdaptiveLzw, LzHuffman};
  const uint8_t method = methods[parameter & 3];
  uint16_t width = 13;
  if (method == LzwRle) width = static_cast<uint16_t>(9 + ((parameter >> 2) & 7) % 5);
  const harness::Bytes stream(data + 5, data + size);

  // Small chunks for short streams, the stub's largest reads for long ones.
  const uint16_t max_chunk = static_cast<uint16_t>(1 + (seed >> 8) % (stream.size() > 20000 ? 65024 : 600));
  const harness::Schedule schedule = harness::random_schedule(seed, max_chunk);
  const uint8_t fill = static_cast<uint8_t>(seed >> 24);
  std::memset(host_workspace, fill, sizeof host_workspace);
  std::memset(core_workspace, fill, sizeof core_workspace);
  std::memset(dos16_workspace, fill, sizeof dos16_workspace);

  const harness::Outcome host = harness::run(host_decoder(method, width), stream, schedule, OUTPUT_LIMIT);
  const harness::Outcome core = harness::run(core_decoder(method, width), stream, schedule, OUTPUT_LIMIT);
  // A decoder may stall on a damaged stream (the member driver ends it) or
  // pass the limit; both builds must do it alike. Neither may report more
  // than it was given.
  const harness::Outcome dos16 = harness::run(dos16_decoder(method, width), stream, schedule, OUTPUT_LIMIT);
  if (host.overrun || core.overrun || dos16.overrun) abort();
  for (const harness::Outcome* o : {&host, &dos16})
    if (o->output != core.output || o->consumed != core.consumed || o->done != core.done ||
        o->calls != core.calls || o->problem != core.problem)
      abort();
  return 0;
}
