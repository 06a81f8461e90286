// Methods 8 and 9: LZW codes of 9 to max_width bits packed in code groups,
// with a run-length stage for method 8.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"
#include "decoders/decoder_context.h"

struct LzwDecoder {
  static constexpr uint16_t WORKSPACE_SIZE = 32824;
  static uint16_t workspace_size() { return WORKSPACE_SIZE; }
  // `context` holds the host fast path's caches, the same for reset and
  // every expand of a member; null runs the core alone.
  static void reset(uint8_t* workspace, uint16_t max_width, uint16_t run_length_on, DecoderContext* context);
  static uint8_t expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                        uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context);
  static uint8_t expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                             uint16_t& room, uint8_t* workspace, uint16_t final);
  // The core with the 16-bit build's fast path (decoders/dos16), whatever
  // this build's platform: what SFX86.EXE runs, for the host's tests.
  static uint8_t expand_dos16(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                              uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context);
};
static_assert(LzwDecoder::WORKSPACE_SIZE <= DECODER_WORKSPACE_BYTES, "fits the workspace");
