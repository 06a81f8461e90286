// Method 10: adaptive LZW with two code layouts, a replacing dictionary and a
// run-length stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoders/block_decoder.h"
#include "decoders/decoder_context.h"

// The decoder's saved state, the first 34 bytes of the workspace. Every field
// keeps its width and place: the block is shared with the other decoders and
// nothing in it is cleared between members.
#pragma pack(push, 1)
struct AdaptiveLzwState {
  uint8_t code_width;        // 1..13
  uint16_t width_limit;      // last_code at which code_width grows
  uint8_t code_mode;         // layout of the next code (CodeMode)
  uint16_t last_code;        // highest phrase code assigned, 0..7,935
  uint16_t first_byte;       // first byte of the last decoded string (low 8 bits)
  int16_t previous_token;    // 0 before the first token
  int16_t current_token;     // value being assembled, then the token made of it
  uint16_t search_start;     // where the last replacement search stopped
  uint16_t stack_depth;      // bytes of string_stack not yet emitted
  int16_t phrase_count;      // ones in code_history
  uint16_t history_index;    // next slot of code_history, 0..499
  uint16_t escape_pending;   // run-length stage: an escape awaits its count
  uint16_t repeat_pending;   // run-length stage: copies of last_byte owed
  uint16_t last_byte;        // run-length stage: last ordinary byte written
  uint16_t bit_position;     // bits used of the first unconsumed byte; inside a
                             // value split across bytes, its bits still missing
  uint16_t flag_bit;         // flag of the current code (LiteralRich)
  uint16_t bits_needed;      // width of the value; once split, its bits so far
  uint16_t resume_point;     // AdaptiveLzwDecoder::ResumePoint
};
#pragma pack(pop)
static_assert(sizeof(AdaptiveLzwState) == 34, "the state is 34 packed bytes");

struct AdaptiveLzwDecoder {
  // Token values: -256..-1 the literal byte ~t, 0 the end, above 0 a phrase.
  enum CodeMode : uint8_t { PhraseRich = 0, LiteralRich = 1 };

  // Where a call stopped, and what the next one waits for: AT_TOKEN,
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

  static constexpr uint16_t MAX_PHRASE_CODE = 7935;
  static constexpr uint16_t HISTORY_LENGTH = 500;
  static constexpr int16_t PHRASE_THRESHOLD = 375;
  static constexpr uint8_t AGE_NEW = 2;
  static constexpr uint8_t AGE_USED = 4;
  static constexpr uint16_t LITERAL_BIAS = 256;
  static constexpr uint16_t MAX_CODE_WIDTH = 13;
  static constexpr uint16_t TABLE_ENTRIES = MAX_PHRASE_CODE + 1;  // index 0 unused

  static constexpr uint16_t WORKSPACE_SIZE = 40214;
  static uint16_t workspace_size() { return WORKSPACE_SIZE; }
  static void reset(uint8_t* workspace);
  // `context` holds the host fast path's caches; null runs the core alone.
  static uint8_t expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                        uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context);
  static uint8_t expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                             uint16_t& room, uint8_t* workspace, uint16_t final);

  template <class Fast>
  static uint8_t expand_with(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                             uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context);

  // The rotating replacement search over age[1..7,935], as the dictionary
  // makes it once full: returns the slot and moves search_start.
  static uint16_t find_replacement(uint8_t* age, uint16_t& search_start);
};

// The whole workspace. The tables follow the state without padding: the
// state is 34 bytes and the stack 7,936, so prefix_token starts word aligned.
struct AdaptiveLzwWorkspace {
  AdaptiveLzwState state;
  uint8_t string_stack[AdaptiveLzwDecoder::TABLE_ENTRIES];  // the string, last byte at the bottom
  int16_t prefix_token[AdaptiveLzwDecoder::TABLE_ENTRIES];  // by phrase code
  uint8_t suffix_byte[AdaptiveLzwDecoder::TABLE_ENTRIES];   // by phrase code
  uint8_t age[AdaptiveLzwDecoder::TABLE_ENTRIES];           // by phrase code
  uint8_t code_history[AdaptiveLzwDecoder::HISTORY_LENGTH];  // 1 for a phrase token, as a ring
};
static_assert(sizeof(AdaptiveLzwWorkspace) == AdaptiveLzwDecoder::WORKSPACE_SIZE,
              "the state and tables fill the workspace exactly");
static_assert(offsetof(AdaptiveLzwWorkspace, prefix_token) == 34 + AdaptiveLzwDecoder::TABLE_ENTRIES,
              "no padding before the prefix tokens");
static_assert(AdaptiveLzwDecoder::WORKSPACE_SIZE == DECODER_WORKSPACE_BYTES,
              "the adaptive decoder fixes the workspace size");

namespace adaptive_lzw {

// Where an expand call stands at a token boundary, as the core hands it to a
// fast path, the state stored in the workspace.
struct Position {
  AdaptiveLzwWorkspace& ws;
  DecoderContext* context;
  const uint8_t SFX_IN* input;
  uint16_t in, available;  // bytes consumed, bytes at input
  uint8_t SFX_OUT* output;
  uint16_t out, room;  // bytes written, bytes that may be
  uint16_t last_code, escape_pending;
  int16_t previous_token;
  // After a run: AT_TOKEN, IN_STRING (a string waits on the stack), or
  // MEMBER_ENDS (the end token, or a damaged chain).
  uint16_t point;
};
constexpr uint16_t MEMBER_ENDS = 0xFFFF;

}  // namespace adaptive_lzw
