// The run-length rules shared by method 3 and the run-length stage of the
// LZW decoders: 0x90 (RLE_ESCAPE) followed by a count byte n repeats the last
// literal n - 1 more times, and 0x90 0x00 stands for one 0x90, which does not
// become the last literal.
//
// Each user keeps its own copy of the three fields; the helpers only apply
// the rules to them. Callers hand a byte in only while space is above 0.
#pragma once

#include <cstdint>
#include <cstring>

#include "decoders/block_decoder.h"

namespace run_length_stage {

// At most 254 copies are ever owed (a count byte of 255).
constexpr uint16_t MAX_REPEAT = 254;

#if !defined(SFX_DOS16)
// Nonzero when one of the eight bytes of w is the escape byte.
inline uint64_t has_escape(uint64_t w) {
  constexpr uint64_t ONES = 0x0101010101010101ull;
  uint64_t x = w ^ (ONES * RLE_ESCAPE);
  return (x - ONES) & ~x & (ONES << 7);
}
#endif

#if !defined(SFX_DOS16)
// n copies of b; runs are short, so no library call.
inline void fill(uint8_t* out, uint8_t b, uint16_t n) {
  typedef uint8_t Block __attribute__((vector_size(16)));
  if (n >= 16) {
    Block v = Block{} + b;
    uint16_t i = 0;
    for (; i + 32u <= n; i = static_cast<uint16_t>(i + 32)) {
      std::memcpy(out + i, &v, 16);
      std::memcpy(out + i + 16, &v, 16);
    }
    if (i + 16u <= n) std::memcpy(out + i, &v, 16);
    std::memcpy(out + n - 16, &v, 16);
    return;
  }
  for (uint16_t i = 0; i < n; ++i) out[i] = b;
}
#endif

// Writes as many owed copies of last_byte as fit; returns the bytes written.
inline uint16_t deliver_repeat(uint8_t last_byte, uint16_t& repeat_pending, uint8_t SFX_OUT* out,
                               uint16_t space) {
  uint16_t n = repeat_pending < space ? repeat_pending : space;
  if (n != 0) {
#if defined(SFX_DOS16)
    for (uint16_t i = 0; i < n; ++i) out[i] = last_byte;
#else
    std::memset(out, last_byte, n);
#endif
    repeat_pending = static_cast<uint16_t>(repeat_pending - n);
  }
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

// Applies the rules to one byte b; space is above 0. Returns the bytes
// written; copies that do not fit stay in repeat_pending.
inline uint16_t put(uint8_t b, uint16_t& escape_pending, uint8_t& last_byte, uint16_t& repeat_pending,
                    uint8_t SFX_OUT* out, uint16_t space) {
  if (escape_pending != 0) {
    escape_pending = 0;
    if (b == 0) {
      out[0] = RLE_ESCAPE;
      return 1;
    }
    repeat_pending = static_cast<uint16_t>(b - 1);
    return deliver_repeat(last_byte, repeat_pending, out, space);
  }
  if (b == RLE_ESCAPE) {
    escape_pending = 1;
    return 0;
  }
  last_byte = b;
  out[0] = b;
  return 1;
}

}  // namespace run_length_stage
