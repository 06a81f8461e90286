// The run-length rules shared by method 3 and the run-length stage of the
// LZW decoders: 0x90 (RLE_ESCAPE) followed by a count byte n repeats the last
// literal n - 1 more times, and 0x90 0x00 stands for one 0x90, which does not
// become the last literal.
//
// Each user keeps its own copy of the three fields; the helpers only apply
// the rules to them. Callers hand a byte in only while space is above 0.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"
#include "decoders/far_bytes.h"

namespace run_length_stage {

// At most 254 copies are ever owed (a count byte of 255).
constexpr uint16_t MAX_REPEAT = RLE_MAX_COUNT - 1;

// Writes as many owed copies of last_byte as fit; returns the bytes written.
inline uint16_t deliver_repeat(uint8_t last_byte, uint16_t& repeat_pending, uint8_t SFX_OUT* out,
                               uint16_t space) {
  const uint16_t n = repeat_pending < space ? repeat_pending : space;
  far_bytes::fill_output(out, last_byte, n);
  repeat_pending = static_cast<uint16_t>(repeat_pending - n);
  return n;
}

// The bytes put writes for b, given room enough, and the escape state it
// leaves: a count of what a string will make before any of it is written.
inline uint16_t bytes_for(uint8_t b, uint16_t& escape_pending) {
  if (escape_pending != 0) {
    escape_pending = 0;
    return b == 0 ? 1 : static_cast<uint16_t>(b - 1);
  }
  if (b == RLE_ESCAPE) {
    escape_pending = 1;
    return 0;
  }
  return 1;
}

// The rules for an escape byte, or for the count byte after one: put's
// rarer half, kept apart so that its common half is small enough to stand
// in every loop that calls it.
inline uint16_t put_escaped(uint8_t b, uint16_t& escape_pending, uint8_t& last_byte, uint16_t& repeat_pending,
                            uint8_t SFX_OUT* out, uint16_t space) {
  if (escape_pending == 0) {  // b is the escape byte
    escape_pending = 1;
    return 0;
  }
  escape_pending = 0;
  if (b == 0) {
    out[0] = RLE_ESCAPE;
    return 1;
  }
  repeat_pending = static_cast<uint16_t>(b - 1);
  return deliver_repeat(last_byte, repeat_pending, out, space);
}

// Applies the rules to one byte b; space is above 0. Returns the bytes
// written; copies that do not fit stay in repeat_pending. put_each is the
// same, inlined even where the build is made for size, for a loop that
// takes a step per output byte.
__attribute__((always_inline)) inline uint16_t put_each(uint8_t b, uint16_t& escape_pending, uint8_t& last_byte,
                                                        uint16_t& repeat_pending, uint8_t SFX_OUT* out,
                                                        uint16_t space) {
  if (escape_pending != 0 || b == RLE_ESCAPE) return put_escaped(b, escape_pending, last_byte, repeat_pending, out, space);
  last_byte = b;
  out[0] = b;
  return 1;
}
inline uint16_t put(uint8_t b, uint16_t& escape_pending, uint8_t& last_byte, uint16_t& repeat_pending,
                    uint8_t SFX_OUT* out, uint16_t space) {
  return put_each(b, escape_pending, last_byte, repeat_pending, out, space);
}

}  // namespace run_length_stage
