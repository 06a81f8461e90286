// Method 10's host fast path (adaptive_lzw_fast.cpp).
#pragma once

#include <cstdint>

#include "decoders/adaptive_lzw_state.h"
#include "decoders/decoder_context.h"

namespace adaptive_lzw {

struct HostFastPath : NoFastPath {
  // Four bytes hold any code behind at most 7 used bits; eight bytes of room
  // take a string of up to eight bytes in one store.
  static constexpr uint16_t MIN_INPUT = 4;
  static constexpr uint16_t MIN_ROOM = 8;
  // The cache the guesses take: a byte per dictionary entry.
  static constexpr uint32_t GUESSES_BYTES = TABLE_ENTRIES;
  // At a token boundary after the member's first token, with the dictionary
  // full, MIN_INPUT bytes of input and MIN_ROOM bytes of room left, and a
  // context whose cache holds the guesses.
  static bool enters(const Position& p) {
    return p.context != nullptr && p.context->cache_bytes >= GUESSES_BYTES &&
           p.ws.state.codes.last == MAX_PHRASE_CODE && p.ws.state.previous_token != 0 &&
           p.available - p.in >= MIN_INPUT && p.room - p.out >= MIN_ROOM;
  }
  // Decodes whole tokens while MIN_INPUT bytes and MIN_ROOM bytes are left
  // and the layout stays; hands back at a token boundary, with a token's
  // string on the stack, or at the member's end.
  static void run(Position& p);
};
static_assert(7 + 1 + MAX_CODE_WIDTH <= 8 * HostFastPath::MIN_INPUT, "one load holds a whole code");

// find_replacement as the fast path makes it, sixteen ages at a time: the
// same results wherever ages are 1 to 4, as they are in a full dictionary
// between searches.
uint16_t replacement_when_full(uint8_t* age, uint16_t& search_start);

}  // namespace adaptive_lzw
