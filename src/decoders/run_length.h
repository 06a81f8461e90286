// Method 3: bytes as they are, with 0x90 introducing a repeat count.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"

struct RunLengthDecoder {
  // No workspace: the three state fields live in static storage.
  static void reset();
  static uint8_t expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                        uint16_t& room, uint16_t final);
};
