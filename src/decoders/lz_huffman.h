// Method 11: an 8,192-byte LZ77 window with a per-member Huffman code for
// literals and match lengths and a fixed prefix code for distances.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"
#include "decoders/decoder_context.h"

struct LzHuffmanDecoder {
  static constexpr uint16_t WORKSPACE_SIZE = 9462;
  static uint16_t workspace_size() { return WORKSPACE_SIZE; }
  static void reset(uint8_t* workspace);
  // `context` holds the fast path's look-up; null runs the core alone.
  static uint8_t expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                        uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context);
  static uint8_t expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                             uint16_t& room, uint8_t* workspace, uint16_t final);
  // The core with the 16-bit build's fast path (decoders/dos16), whatever
  // this build's platform: what SFX86.EXE runs, for the host's tests.
  static uint8_t expand_dos16(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                              uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context);
};
static_assert(LzHuffmanDecoder::WORKSPACE_SIZE <= DECODER_WORKSPACE_BYTES, "fits the workspace");
