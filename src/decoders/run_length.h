// Method 3: bytes as they are, with 0x90 introducing a repeat count.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"

// Method 3 has no workspace: its state is this record, which the caller
// keeps. The last literal carries from one method-3 member to the next
// (reset leaves it alone), so the record lives as long as the run of
// members; the workspace, which other methods rewrite, cannot hold it.
struct RunLengthState {
  uint16_t escape_pending;  // 1: an escape byte came, its count byte has not
  uint16_t repeat_pending;  // copies of last_byte still owed, at most 254
  uint8_t last_byte;        // the last literal
};

struct RunLengthDecoder {
  static void reset(RunLengthState& state);
  // `state` stands where the other decoders take their workspace.
  static uint8_t expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                        uint16_t& room, RunLengthState& state, uint16_t final);
  static uint8_t expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                             uint16_t& room, RunLengthState& state, uint16_t final);
  // The core with the 16-bit build's fast path (decoders/dos16), whatever
  // this build's platform: what SFX86.EXE runs, for the host's tests.
  static uint8_t expand_dos16(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                              uint16_t& room, RunLengthState& state, uint16_t final);
};

namespace run_length {

// Where a call stands, as the core hands it to a fast path.
struct Position {
  const uint8_t SFX_IN* input;
  uint16_t in, available;  // bytes consumed, bytes at input
  uint8_t SFX_OUT* output;
  uint16_t out, room;  // bytes written, bytes that may be
  RunLengthState& state;
};

}  // namespace run_length
