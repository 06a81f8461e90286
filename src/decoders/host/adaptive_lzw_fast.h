// The host's fast path for method 10 (adaptive_lzw_fast.cpp). The core calls
// it when the entry conditions below hold; it decodes whole tokens with the
// core's results and hands back at the first thing it does not take.
#pragma once

#include <cstdint>

#include "decoders/adaptive_lzw.h"
#include "decoders/decoder_context.h"

namespace adaptive_lzw_fast {

// Entry conditions: a full dictionary (last_code at MAX_PHRASE_CODE) after
// the first token, at a token boundary, no escape byte waiting for its
// count, at least MIN_INPUT bytes of input and MIN_ROOM bytes of room left.
// Four bytes hold any code behind at most 7 used bits; eight bytes of room
// take a short string in two overlapping stores.
constexpr uint16_t MIN_INPUT = 4;
constexpr uint16_t MIN_ROOM = 8;
static_assert(7 + 1 + AdaptiveLzwDecoder::MAX_CODE_WIDTH <= 8 * MIN_INPUT, "one load holds a whole code");

// Where the fast path handed back; the state in the workspace says the rest.
enum Stop : uint8_t {
  AT_TOKEN,   // at a token boundary (input or room short, the layout changed,
              // or the run-length stage holds what only the core carries on)
  IN_STRING,  // current_token's string waits on the stack, stack_depth bytes
  AT_END,     // the end token, or a damaged chain: the member ends
};

// Reads and writes the state in the workspace; `in` and `out` move on. The
// context's cache keeps string lengths as guesses (claimed when it holds
// anything else).
Stop tokens(AdaptiveLzwWorkspace& ws, DecoderContext& context, const uint8_t* input, uint16_t& in, uint16_t available,
            uint8_t* output, uint16_t& out, uint16_t room);
// find_replacement eight or sixteen ages at a time; same results.
uint16_t find_replacement(uint8_t* age, uint16_t& search_start);

}  // namespace adaptive_lzw_fast

namespace adaptive_lzw {

struct HostFastPath : NoFastPath {
  static bool enters(const Position& p) {
    return p.context != nullptr && p.last_code == AdaptiveLzwDecoder::MAX_PHRASE_CODE && p.previous_token != 0 &&
           p.escape_pending == 0 && p.available - p.in >= adaptive_lzw_fast::MIN_INPUT &&
           p.room - p.out >= adaptive_lzw_fast::MIN_ROOM;
  }
  static void run(Position& p) {
    const adaptive_lzw_fast::Stop stop =
        adaptive_lzw_fast::tokens(p.ws, *p.context, p.input, p.in, p.available, p.output, p.out, p.room);
    p.point = AdaptiveLzwDecoder::AT_TOKEN;
    if (stop == adaptive_lzw_fast::IN_STRING) p.point = AdaptiveLzwDecoder::IN_STRING;
    if (stop == adaptive_lzw_fast::AT_END) p.point = MEMBER_ENDS;
  }
};

}  // namespace adaptive_lzw
