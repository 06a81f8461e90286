// Method 11's state in the workspace and the fixed code it shares between
// its portable core (lz_huffman.cpp) and its host fast path
// (lz_huffman_fast.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoders/lz_huffman.h"

namespace lz_huffman {

constexpr uint16_t WINDOW_SIZE = 8192;
constexpr uint16_t MAX_TABLE_ENTRIES = 629;
constexpr uint16_t REACH_START = 60;
constexpr uint16_t REACH_LIMIT = 65535;
constexpr uint16_t END_OF_STREAM = 256;
constexpr uint16_t LENGTH_BIAS = 254;
constexpr uint16_t MAX_SYMBOL = 509;
constexpr uint16_t MAX_LENGTH = MAX_SYMBOL - LENGTH_BIAS;  // 255
constexpr uint16_t LEAF_FLAG = 0x8000;
constexpr uint8_t SPACE_FILL = 0x20;
constexpr uint8_t MAX_VALUE_WIDTH = 16;
constexpr uint8_t MAX_LOW_BITS = 7;
constexpr uint8_t DISTANCE_PEEK_BITS = 8;  // examined for every distance code

// Zero bytes lent to distances once the stream has ended. A sound stream
// needs at most two; zero bits can otherwise decode as matches whose
// distances need more zeros, without end.
constexpr uint16_t LENT_ZERO_LIMIT = 8;

// Where the next expand continues, and what it waits for.
enum ResumePoint : uint8_t {
  AT_COUNT_LOW = 0,   // the low byte of node_count
  AT_COUNT_HIGH = 1,  // its high byte; aux: the low byte
  AT_WIDTH = 2,       // value_width; aux: node_count
  AT_VALUES = 3,      // bits of the next value; pending: value_width, aux: values still to read
  AT_WALK = 4,        // a bit of a code; pending: the node reached
  AT_ROOT = 5,        // the next code, from the root (a literal filled the room)
  AT_MATCH = 6,       // a room larger than the match; pending: its length
  AT_DISTANCE = 7,    // a byte for the distance code; pending: the length
  AT_LOW_BITS = 8,    // a byte for the low bits; pending: the code, aux: length | n << 8
};

struct State {
  uint8_t window[WINDOW_SIZE];  // byte i came 8,192 - i bytes before this call's first output byte
  // The tree: entry node + bit is the next node, or LEAF_FLAG | symbol once
  // the table is complete; the values as read until then.
  uint16_t code_table[MAX_TABLE_ENTRIES];
  uint16_t node_count;  // entries of this member's table
  uint16_t reach;       // 60 + bytes produced in the member, capped at 65,535
  uint16_t bit_buffer;  // bits of consumed bytes not yet used, the next in bit 0
  uint16_t pending;     // by resume point, see ResumePoint
  uint8_t resume_point;
  uint8_t bit_count;  // valid bits in bit_buffer
  // By resume point, see ResumePoint; from AT_WALK on, except at
  // AT_LOW_BITS, the zero bytes lent so far. Lending needs `final`, which
  // never drops back to 0, and AT_LOW_BITS is recorded only without it, so
  // no zero has been lent while aux holds a length there.
  uint16_t aux;
};
static_assert(sizeof(State) == LzHuffmanDecoder::WORKSPACE_SIZE, "the state is the workspace the plan provides");
static_assert(sizeof(State) <= DECODER_WORKSPACE_BYTES, "the state fits the shared workspace");
static_assert(offsetof(State, code_table) == 8192 && offsetof(State, node_count) == 9450 &&
                  offsetof(State, reach) == 9452 && offsetof(State, bit_buffer) == 9454 &&
                  offsetof(State, pending) == 9456 && offsetof(State, resume_point) == 9458 &&
                  offsetof(State, bit_count) == 9459 && offsetof(State, aux) == 9460,
              "fields in the order of the method's state");

// Bit budgets of the saved state. Between calls at most 15 bits are held: a
// byte is taken only when fewer bits are held than a step needs (a value of
// up to 16 bits, 8 for a distance code, up to 7 low bits), or two when a walk
// finds none, of which it then uses one.
static_assert(MAX_VALUE_WIDTH - 1 < 16 && DISTANCE_PEEK_BITS - 1 < 16 && 2 * 8 - 1 < 16,
              "held bits fit bit_buffer");
static_assert(MAX_TABLE_ENTRIES <= 0xFFFF && MAX_LENGTH <= 0xFF && MAX_LOW_BITS <= 0xFF,
              "pending and aux hold a node, a length, or a length and n");
static_assert(AT_LOW_BITS < 256 && LENT_ZERO_LIMIT <= 0xFFFF, "resume point and lent zeros fit");
static_assert((63u << MAX_LOW_BITS) + ((1u << MAX_LOW_BITS) - 1) + 1 == WINDOW_SIZE,
              "the largest distance is the window");
static_assert(MAX_LENGTH < MIN_ROOM, "a match fits every room the pipeline offers");

// --- The fixed distance code ----------------------------------------------

constexpr uint8_t distance_code_bits(unsigned c) {
  return c < 1 ? 3 : c < 4 ? 4 : c < 12 ? 5 : c < 24 ? 6 : c < 48 ? 7 : 8;
}

// Canonical code for the lengths above, read first bit as the high bit; each
// length's codewords then go, bit-reversed, to its codes in ascending order.
// `decode[i]` is the code whose codeword matches the low bits of i.
struct DistanceCode {
  uint8_t bits[64];
  uint8_t codeword[64];  // first bit taken in bit 0
  uint8_t decode[256];
  constexpr DistanceCode() : bits(), codeword(), decode() {
    unsigned next = 0, first = 0;
    for (unsigned len = 3; len <= 8; ++len) {
      unsigned count = 0;
      while (first + count < 64 && distance_code_bits(first + count) == len) ++count;
      uint8_t reversed[24] = {};
      for (unsigned k = 0; k < count; ++k) {
        unsigned canon = next + k, r = 0;
        for (unsigned b = 0; b < len; ++b) r |= ((canon >> b) & 1u) << (len - 1 - b);
        reversed[k] = static_cast<uint8_t>(r);
      }
      for (unsigned a = 0; a < count; ++a)  // sort ascending
        for (unsigned b = a + 1; b < count; ++b)
          if (reversed[b] < reversed[a]) {
            uint8_t t = reversed[a];
            reversed[a] = reversed[b];
            reversed[b] = t;
          }
      for (unsigned k = 0; k < count; ++k) {
        bits[first + k] = static_cast<uint8_t>(len);
        codeword[first + k] = reversed[k];
      }
      next = (next + count) << 1;
      first += count;
    }
    for (unsigned i = 0; i < 256; ++i)
      for (unsigned c = 0; c < 64; ++c)
        if ((i & ((1u << bits[c]) - 1)) == codeword[c]) decode[i] = static_cast<uint8_t>(c);
  }
};

inline constexpr DistanceCode DISTANCE_CODE;

constexpr uint8_t LISTED_CODEWORDS[64] = {
    0,   2,   4,   12,  1,   6,   10,  14,  17,  22,  26,  30,  5,   9,   13,  21,  25,  29,  37,  41,  45,  53,
    57,  61,  3,   7,   11,  19,  23,  27,  35,  39,  43,  51,  55,  59,  67,  71,  75,  83,  87,  91,  99,  103,
    107, 115, 119, 123, 15,  31,  47,  63,  79,  95,  111, 127, 143, 159, 175, 191, 207, 223, 239, 255};

constexpr bool distance_code_matches_list() {
  for (unsigned c = 0; c < 64; ++c)
    if (DISTANCE_CODE.codeword[c] != LISTED_CODEWORDS[c] || DISTANCE_CODE.decode[LISTED_CODEWORDS[c]] != c)
      return false;
  // Complete: every 8-bit number decodes to the one code matching its low bits.
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = DISTANCE_CODE.decode[i];
    if ((i & ((1u << DISTANCE_CODE.bits[c]) - 1)) != DISTANCE_CODE.codeword[c]) return false;
  }
  return true;
}
static_assert(distance_code_matches_list(), "distance codewords");
static_assert(DISTANCE_CODE.bits[0] == 3 && DISTANCE_CODE.bits[3] == 4 && DISTANCE_CODE.bits[11] == 5 &&
                  DISTANCE_CODE.bits[23] == 6 && DISTANCE_CODE.bits[47] == 7 && DISTANCE_CODE.bits[63] == 8,
              "distance code lengths");
static_assert(8 == DISTANCE_PEEK_BITS, "the longest distance code is what is examined");

// Low bits of a distance for t = reach + bytes written in this call: the
// fewest for which 64 << n exceeds t, at most 7.
inline unsigned low_bit_count(uint32_t t) {
  if (t >= 4096) return MAX_LOW_BITS;
  unsigned n = 0;
  for (t >>= 6; t != 0; t >>= 1) ++n;
  return n;
}

}  // namespace lz_huffman
