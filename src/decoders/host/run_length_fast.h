// Method 3's host fast path (run_length_fast.cpp), and the word-wide helpers
// of the host's run-length stages.
#pragma once

#include <cstdint>
#include <cstring>

#include "decoders/run_length.h"

namespace run_length {

// Nonzero when one of the eight bytes of w is the escape byte.
inline uint64_t has_escape(uint64_t w) {
  constexpr uint64_t ONES = 0x0101010101010101ull;
  const uint64_t x = w ^ (ONES * RLE_ESCAPE);
  return (x - ONES) & ~x & (ONES << 7);
}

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

struct HostFastPath : NoFastPath {
  // No escape byte waiting for its count and no copies owed.
  static bool enters(const Position& p) { return p.state.escape_pending == 0 && p.state.repeat_pending == 0; }
  // Copies literals eight at a time and expands whole escape pairs whose
  // run fits the room; stops before an escape byte whose count byte is not
  // in the input or whose run does not fit, and when input or room is used
  // up. It leaves the state as it found it, but for last_byte.
  static void run(Position& p);
};

}  // namespace run_length
