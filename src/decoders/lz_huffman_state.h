// Method 11's state in the workspace, the fixed distance code's look-up, and
// the position its portable core (lz_huffman.cpp) hands a fast path
// (host/lz_huffman_fast.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoders/decoder_context.h"
#include "decoders/lz_huffman.h"
#include "format/lz_huffman_codes.h"

namespace lz_huffman {

using namespace lz_huffman_codes;

constexpr uint16_t LEAF_FLAG = 0x8000;
constexpr uint8_t DISTANCE_PEEK_BITS = LONGEST_DISTANCE_CODE;  // examined for every distance code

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
static_assert(MAX_TABLE_ENTRIES <= 0xFFFF && MAX_MATCH <= 0xFF && MAX_LOW_BITS <= 0xFF,
              "pending and aux hold a node, a length, or a length and n");
static_assert(AT_LOW_BITS < 256 && LENT_ZERO_LIMIT <= 0xFFFF, "resume point and lent zeros fit");
static_assert(MAX_MATCH < MIN_ROOM, "a match fits every room the pipeline offers");

// The fixed distance code by look-up: `code[i]` is the code whose codeword
// the low bits of i begin with, `bits[c]` the length of code c.
struct DistanceLookup {
  uint8_t code[256];
  uint8_t bits[DISTANCE_CODES];
  constexpr DistanceLookup() : code(), bits() {
    for (unsigned c = 0; c < DISTANCE_CODES; ++c) {
      bits[c] = static_cast<uint8_t>(distance_code_bits(c));
      for (unsigned i = DISTANCE_CODEWORD[c]; i < 256; i += 1u << bits[c]) code[i] = static_cast<uint8_t>(c);
    }
  }
};
inline constexpr DistanceLookup DISTANCE_LOOKUP;

// Where an expand call stands at a code's root, as the core hands it to a
// fast path: its bit buffer (`count` bits, zeros above), its input, and the
// bytes written in this call.
struct Position {
  uint8_t* workspace;
  const DecoderContext* context;
  uint32_t bits;
  unsigned count;
  const uint8_t SFX_IN* in;
  const uint8_t SFX_IN* in_end;
  uint8_t SFX_OUT* output;
  unsigned pos;    // bytes written in this call
  unsigned limit;  // the room
  // Where a fast run stopped, and after MatchWaits the length of the match
  // that did not fit.
  enum Stop : uint8_t {
    Handback,    // at a root: the core decodes the next code
    End,         // the end code was decoded
    RoomFull,    // a literal filled the room
    MatchWaits,  // a match length was decoded; the room is not larger than it
  } stop;
  unsigned length;
};

}  // namespace lz_huffman
