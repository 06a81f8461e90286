// Method 10's workspace and its dictionary's operations, each written once:
// the portable core (adaptive_lzw.cpp), its fast paths and the encoder, which
// keeps the dictionary as the decoder will, all take them from here.
//
// Phrase p (1..last_code) stands for the string of the token prefix_token[p]
// followed by the byte suffix_byte[p]; a literal token's string is its byte.
// An entry refers to its prefix by token, so replacing an entry changes the
// string of every entry whose chain leads through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoders/adaptive_lzw.h"
#include "decoders/decoder_context.h"
#include "format/adaptive_lzw_codes.h"

// The decoder's saved state, the first 34 bytes of the workspace. Nothing in
// the workspace is cleared between members: reset sets what this member
// reads before writing it.
struct AdaptiveLzwState {
  adaptive_lzw_codes::CodeSpace codes;  // layout and width of the next code, last_code
  uint16_t first_byte;        // first byte of the last decoded string (low 8 bits)
  int16_t previous_token;     // 0 before the member's first token
  int16_t current_token;      // value being assembled, then the token made of it
  uint16_t search_start;      // where the last replacement search stopped
  uint16_t stack_depth;       // bytes of string_stack not yet emitted
  adaptive_lzw_codes::TokenHistory history;  // of code_history
  uint16_t escape_pending;    // run-length stage: an escape awaits its count
  uint16_t repeat_pending;    // run-length stage: copies of last_byte owed
  uint16_t last_byte;         // run-length stage: last ordinary byte written
  uint16_t bit_position;      // bits used of the first unconsumed byte; inside a
                              // value split across bytes, its bits still missing
  uint16_t flag_bit;          // flag of the current code (LiteralRich)
  uint16_t bits_needed;       // width of the value; once split, its bits so far
  uint16_t resume_point;      // adaptive_lzw::ResumePoint
};
static_assert(sizeof(AdaptiveLzwState) == 34, "the state is 34 bytes");

// The whole workspace. The tables follow the state without padding: the
// state is 34 bytes and the stack 7,936, so prefix_token starts word aligned.
struct AdaptiveLzwWorkspace {
  AdaptiveLzwState state;
  uint8_t string_stack[adaptive_lzw_codes::TABLE_ENTRIES];  // the string, last byte at the bottom
  int16_t prefix_token[adaptive_lzw_codes::TABLE_ENTRIES];   // by phrase code
  uint8_t suffix_byte[adaptive_lzw_codes::TABLE_ENTRIES];    // by phrase code
  uint8_t age[adaptive_lzw_codes::TABLE_ENTRIES];            // by phrase code
  uint8_t code_history[adaptive_lzw_codes::HISTORY_LENGTH];  // 1 for a phrase token, as a ring
};
static_assert(sizeof(AdaptiveLzwWorkspace) == AdaptiveLzwDecoder::WORKSPACE_SIZE,
              "the state and tables fill the workspace exactly");
static_assert(offsetof(AdaptiveLzwWorkspace, prefix_token) == 34 + adaptive_lzw_codes::TABLE_ENTRIES,
              "no padding before the prefix tokens");
static_assert(AdaptiveLzwDecoder::WORKSPACE_SIZE == DECODER_WORKSPACE_BYTES,
              "the adaptive decoder fixes the workspace size");

namespace adaptive_lzw {

using namespace adaptive_lzw_codes;
using Workspace = AdaptiveLzwWorkspace;

// Where an expand call stopped, and what the next one waits for: AT_TOKEN,
// IN_STRING and IN_RUN for room, the others for an input byte (the call
// before consumed all of its input). Inside a split value, bit_position
// holds its missing bits, bits_needed the bits it has and current_token
// the bits themselves.
enum ResumePoint : uint16_t {
  AT_TOKEN = 0,       // room, at a token boundary (also the state after reset)
  AT_FLAG = 1,        // a byte holding the flag bit (LiteralRich)
  AT_VALUE = 2,       // a byte holding the first bits_needed bits of a value
  IN_STRING = 3,      // room, for the stack_depth bytes left of a string
  IN_RUN = 4,         // room, for the repeat_pending copies of last_byte
  AT_WHOLE_BYTE = 5,  // a byte all of whose eight bits the value takes
  AT_LAST_BITS = 6,   // a byte whose low bit_position bits end the value
};

// Where an expand call stands at a token boundary, as the core hands it to
// a fast path, the state stored in the workspace.
struct Position {
  Workspace& ws;
  DecoderContext* context;
  const uint8_t SFX_IN* input;
  uint16_t in, available;  // bytes consumed, bytes at input
  uint8_t SFX_OUT* output;
  uint16_t out, room;  // bytes written, bytes that may be
  // After a run: AT_TOKEN, IN_STRING (a token's string waits on the stack),
  // or MEMBER_ENDS (the end token, or a damaged chain).
  uint16_t point;
};
constexpr uint16_t MEMBER_ENDS = 0xFFFF;

// The operations are static, so that the 16-bit build, made for size,
// inlines each into its one caller instead of keeping a shared copy.

// Prefix links are read as 16 unsigned bits: a literal token (-256..-1) is
// then 0xFF00..0xFFFF, and one comparison tells it and a link past `last`.
constexpr uint16_t LOWEST_LITERAL_LINK = 0xFF00;

// Walks the chain of phrase s, at most `entries` entries, as every decode of
// a phrase does: each entry met is marked used (AGE_USED) and hands `put`
// its last byte and the entries left before it, so the string comes out
// last byte first. Returns the link after the last entry walked: a literal
// when the chain ended there, whose byte is the string's first. A link
// above `last` ends the walk too; `entries` keeps the entries not walked.
// Indexes may be wider than 16 bits, as a fast loop keeps them: the link is
// loaded straight into the next step's index.
template <class Index, class Put>
static inline Index walk(Workspace& ws, Index s, Index& entries, Index last, Put put) {
  for (;;) {
    ws.age[s] = AGE_USED;
    put(ws.suffix_byte[s], entries);
    s = static_cast<uint16_t>(ws.prefix_token[s]);
    if (--entries == 0 || s > last) return s;
  }
}

// Puts the string of token t (not the end) on the stack, last byte at the
// bottom, and returns its length; `first` gets its first byte. A literal is
// its byte, a phrase code above `last` (not assigned yet) the byte 0xFF.
// Returns 0 for a chain no sound stream makes: it leads to an entry not
// assigned when its link was stored, or it meets an entry twice (more links
// than there are entries). Entries 1..last were all written in this member,
// so every link is a token other than the end.
static inline uint16_t stack_string(Workspace& ws, int16_t t, uint16_t last, uint8_t& first) {
  uint16_t depth = 0;
  uint16_t link = static_cast<uint16_t>(t);
  if (t > 0) {
    if (link > last) {
      link = 0xFFFF & ~0xFF;  // the literal 0xFF
    } else {
      uint16_t entries = last;
      link = walk(ws, link, entries, last, [&](uint8_t b, uint16_t) { ws.string_stack[depth++] = b; });
      if (link < LOWEST_LITERAL_LINK) return 0;
    }
  }
  first = static_cast<uint8_t>(~link);
  ws.string_stack[depth++] = first;
  return depth;
}

// The rotating search for the entry a new phrase replaces once the
// dictionary is full. From the entry behind search_start on (7,935 is
// followed by 1), every entry visited loses one from its age; the first
// whose age was 1 ends the search and is the slot. Without one, a full pass
// ends back at search_start, and the slot is the first entry of the lowest
// age met. search_start is left where the search stopped.
static inline uint16_t find_replacement(uint8_t* age, uint16_t& search_start) {
  uint16_t s = search_start, slot = 0, best = 257;
  do {
    s = s == MAX_PHRASE_CODE ? 1 : static_cast<uint16_t>(s + 1);
    if (age[s] < best) {
      slot = s;
      best = age[s];
    }
  } while (--age[s] != 0 && s != search_start);
  search_start = s;
  return slot;
}

// A new phrase in `slot`: the string of `prefix` followed by `suffix`.
static inline void store(Workspace& ws, uint16_t slot, int16_t prefix, uint8_t suffix) {
  ws.prefix_token[slot] = prefix;
  ws.suffix_byte[slot] = suffix;
  ws.age[slot] = AGE_NEW;
}

// The update after token t, whose string began with first_byte: every token
// but a member's first teaches the dictionary the previous token's string
// followed by that byte, in the next code or, once all are taken, in place
// of a worn-out entry.
static inline void learn(Workspace& ws, int16_t t) {
  AdaptiveLzwState& st = ws.state;
  if (st.previous_token != 0) {
    const uint16_t slot = advance(st.codes, st.history, ws.code_history, t > 0)
                              ? st.codes.last
                              : find_replacement(ws.age, st.search_start);
    store(ws, slot, st.previous_token, static_cast<uint8_t>(st.first_byte));
  }
  st.previous_token = t;
}

static_assert(TABLE_ENTRIES >= MAX_PHRASE_CODE + 1, "the stack holds a walk through every phrase and one literal");

}  // namespace adaptive_lzw
