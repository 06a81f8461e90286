// Any input must come back whole through an encoder and its decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoder_harness.h"
#include "decoders/adaptive_lzw.h"
#include "decoders/lz_huffman.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"
#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"

namespace {
// The run-length build uses neither this nor the context, hence maybe_unused. The other decoders
// are handed the workspace, sized in units of 16 bytes and aligned to match.
[[maybe_unused]] alignas(16) uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
[[maybe_unused]] HostDecoderContext context;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  std::vector<uint8_t> stream;
  uint16_t width = 13;
  harness::Decoder decoder;
#if FUZZ_METHOD == 3
  stream = encode_run_length(data, size);
  // Static storage lets the captureless lambdas below name this state. It also outlives one input,
  // so what an earlier input left stays in it until reset is called.
  static RunLengthState run_length_state;
  decoder = {[] { RunLengthDecoder::reset(run_length_state); },
             [](const uint8_t* i, uint16_t& a, uint8_t* o, uint16_t& r, uint16_t f) {
               return RunLengthDecoder::expand(i, a, o, r, run_length_state, f);
             }};
#elif FUZZ_METHOD == 8 || FUZZ_METHOD == 9
  stream = encode_lzw(data, size, 13, FUZZ_METHOD == 8);
  // For method 8 the encoder puts the code width in front of its stream. The decoder takes the
  // width through reset instead, so that byte is read and then removed; an empty stream has none
  // to read and keeps 13. Method 9 passes 13 throughout.
  if (FUZZ_METHOD == 8 && !stream.empty()) {
    width = stream[0];
    stream.erase(stream.begin());
  }
  // The width is captured by value, so the decoder has to be built after the width byte was taken
  // from the stream.
  decoder = {[width] { LzwDecoder::reset(workspace, width, FUZZ_METHOD == 8, &context); },
             [](const uint8_t* i, uint16_t& a, uint8_t* o, uint16_t& r, uint16_t f) {
               return LzwDecoder::expand(i, a, o, r, workspace, f, &context);
             }};
#elif FUZZ_METHOD == 10
  stream = encode_adaptive_lzw(data, size);
  decoder = {[] { AdaptiveLzwDecoder::reset(workspace); },
             [](const uint8_t* i, uint16_t& a, uint8_t* o, uint16_t& r, uint16_t f) {
               return AdaptiveLzwDecoder::expand(i, a, o, r, workspace, f, &context);
             }};
#else
  stream = encode_lz_huffman(data, size);
  decoder = {[] { LzHuffmanDecoder::reset(workspace); },
             [](const uint8_t* i, uint16_t& a, uint8_t* o, uint16_t& r, uint16_t f) {
               return LzHuffmanDecoder::expand(i, a, o, r, workspace, f, &context);
             }};
#endif
  (void)width;
  harness::Schedule schedule{"fuzz", {65024}, {4096}};
  harness::Outcome out = harness::run(decoder, stream, schedule, size + 1);
  // Both tests are needed: the right bytes without a reported end count as a failure, as does an
  // end with wrong, missing or extra bytes. An empty input must give an empty output.
  if (!out.done || out.output != std::vector<uint8_t>(data, data + size)) abort();
  return 0;
}
