// Method 10: adaptive LZW with two code layouts, a replacing dictionary and a
// run-length stage.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"
#include "decoders/decoder_context.h"

struct AdaptiveLzwDecoder {
  static constexpr uint16_t WORKSPACE_SIZE = 40214;
  static uint16_t workspace_size() { return WORKSPACE_SIZE; }
  static void reset(uint8_t* workspace);
  // `context` holds the host fast path's caches; null runs the core alone.
  static uint8_t expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                        uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context);
  static uint8_t expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                             uint16_t& room, uint8_t* workspace, uint16_t final);
  // The core with the 16-bit build's fast path (decoders/dos16), whatever
  // this build's platform: what SFX86.EXE runs, for the host's tests.
  static uint8_t expand_dos16(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                              uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context);
};
