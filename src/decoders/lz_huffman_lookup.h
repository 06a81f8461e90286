// Method 11's code look-up, which its fast paths (host/ and dos16/) build
// from a member's table into their context once the table is read (the
// 16-bit one without pairs, for room).
//
// An entry decodes the next LOOKUP_BITS stream bits. It holds the bits it
// decodes (DROP), the first symbol and its code's length, and, where a
// second code fits in the same bits and both are literals, the second
// literal (PAIR). LONG_CODE marks bits that begin a code longer than
// LOOKUP_BITS.
#pragma once

#include <cstdint>

#include "decoders/lz_huffman_state.h"

namespace lz_huffman {

constexpr unsigned LOOKUP_BITS = 12;
constexpr uint32_t LOOKUP_SIZE = 1u << LOOKUP_BITS;
constexpr uint32_t DROP_MASK = 0x3F;         // bits 0-5
constexpr uint32_t PAIR = 0x40;              // bit 6
constexpr uint32_t LONG_CODE = 0x80;         // bit 7
constexpr unsigned SYMBOL_SHIFT = 8;         // bits 8-16
constexpr unsigned SECOND_SHIFT = 17;        // bits 17-24
constexpr unsigned FIRST_LENGTH_SHIFT = 25;  // bits 25-28
static_assert(MAX_SYMBOL < 512 && 2 * LOOKUP_BITS <= DROP_MASK && LOOKUP_BITS < 16, "look-up entry packing");

struct Lookup {
  uint32_t entry[LOOKUP_SIZE];
};

// Builds the look-up of the table in `s` (complete, LEAF_FLAG set), one
// code an entry.
void build_lookup(const State& s, uint32_t* lookup);
// Then makes pairs where two literals' codes fit in LOOKUP_BITS.
void pair_literals(uint32_t* lookup);

}  // namespace lz_huffman
