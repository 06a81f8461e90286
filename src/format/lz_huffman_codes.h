// Method 11 streams: the member's code table, the symbols of its tree, the
// fixed distance code, and how many plain low bits follow a distance code
// after a given amount of output. Both ends of the stream read these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lz_huffman_codes {

constexpr uint16_t WINDOW_SIZE = 8192;  // history bytes, the largest distance
constexpr uint8_t SPACE_FILL = 0x20;    // what the history holds before the member's first byte
constexpr uint16_t MIN_MATCH = 3;
constexpr uint16_t MAX_MATCH = 255;
constexpr uint16_t END_OF_STREAM = 256;  // symbols 0 to 255 are literal bytes
constexpr uint16_t LENGTH_BIAS = 254;    // symbol 257 to 509: a match of symbol - 254 bytes
constexpr uint16_t MAX_SYMBOL = LENGTH_BIAS + MAX_MATCH;  // 509
constexpr uint16_t SYMBOLS = MAX_SYMBOL + 1;
constexpr uint16_t MAX_TABLE_ENTRIES = 629;  // 2 x (leaves - 1)
constexpr uint16_t MAX_LEAVES = 315;
constexpr uint8_t MAX_VALUE_WIDTH = 16;      // bits of a table value
constexpr uint16_t REACH_START = 60;  // the low-bit rule counts from 60 plus the bytes produced
constexpr uint16_t REACH_LIMIT = 65535;
constexpr uint8_t MAX_LOW_BITS = 7;

// Codeword of each of the 64 distance codes, the first bit taken in bit 0,
// and its length: 3 bits for code 0, 4 for 1 to 3, 5 for 4 to 11, 6 for 12
// to 23, 7 for 24 to 47 and 8 for 48 to 63.
constexpr uint16_t DISTANCE_CODES = 64;
constexpr uint8_t DISTANCE_CODEWORD[DISTANCE_CODES] = {
    0,   2,   4,   12,  1,   6,   10,  14,  17,  22,  26,  30,  5,   9,   13,  21,  25,  29,  37,  41,  45,  53,
    57,  61,  3,   7,   11,  19,  23,  27,  35,  39,  43,  51,  55,  59,  67,  71,  75,  83,  87,  91,  99,  103,
    107, 115, 119, 123, 15,  31,  47,  63,  79,  95,  111, 127, 143, 159, 175, 191, 207, 223, 239, 255};
constexpr uint8_t LONGEST_DISTANCE_CODE = 8;

constexpr unsigned distance_code_bits(unsigned code) {
  return code < 1 ? 3 : code < 4 ? 4 : code < 12 ? 5 : code < 24 ? 6 : code < 48 ? 7 : 8;
}

// The code is complete and prefix-free: the low bits of every 8-bit number
// are the codeword of exactly one code.
constexpr bool distance_code_complete() {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned matches = 0;
    for (unsigned c = 0; c < DISTANCE_CODES; ++c)
      matches += (i & ((1u << distance_code_bits(c)) - 1)) == DISTANCE_CODEWORD[c];
    if (matches != 1) return false;
  }
  return distance_code_bits(DISTANCE_CODES - 1) == LONGEST_DISTANCE_CODE;
}
static_assert(distance_code_complete(), "every 8 bits begin with exactly one distance codeword");

// Low bits behind the distance code for reach t (60 plus the bytes produced,
// at most 65,535): the fewest n for which 64 << n exceeds t, at most 7.
constexpr unsigned low_bit_count(uint32_t t) {
  if (t >= 4096) return MAX_LOW_BITS;
  unsigned n = 0;
  for (t >>= 6; t != 0; t >>= 1) ++n;
  return n;
}

// The same after `produced` bytes of the member.
constexpr unsigned low_bits_after(uint32_t produced) {
  return produced >= 4096u - REACH_START ? MAX_LOW_BITS : low_bit_count(REACH_START + produced);
}

// The farthest a match may reach after `produced` bytes: 64 codes of n low bits.
constexpr unsigned max_distance_after(uint32_t produced) {
  return 64u << low_bits_after(produced) < WINDOW_SIZE ? 64u << low_bits_after(produced) : WINDOW_SIZE;
}

static_assert(low_bits_after(3) == 0 && low_bits_after(4) == 1 && low_bits_after(67) == 1 &&
                  low_bits_after(68) == 2 && low_bits_after(4035) == 6 && low_bits_after(4036) == 7,
              "low bits step up after 4, 68, ..., 4,036 bytes");
static_assert(max_distance_after(0) == 64 && max_distance_after(4036) == WINDOW_SIZE, "reach");
static_assert((63u << MAX_LOW_BITS) + ((1u << MAX_LOW_BITS) - 1) + 1 == WINDOW_SIZE,
              "the largest distance is the window");

}  // namespace lz_huffman_codes
