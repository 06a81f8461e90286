// Method 10: adaptive LZW with two code layouts, a replacing dictionary and a
// run-length stage.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"

// The decoder's saved state, the first 34 bytes of the workspace. Every field
// keeps its width and place: the block is shared with the other decoders and
// nothing in it is cleared between members.
#pragma pack(push, 1)
struct AdaptiveLzwState {
  uint8_t code_width;        // 1..13
  uint16_t width_limit;      // last_code at which code_width grows
  uint8_t code_mode;         // layout of the next code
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
  uint16_t resume_point;     // 0..6
};
#pragma pack(pop)
static_assert(sizeof(AdaptiveLzwState) == 34, "the state is 34 packed bytes");

struct AdaptiveLzwDecoder {
  // Token values: -256..-1 the literal byte ~t, 0 the end, above 0 a phrase.
  enum CodeMode : uint8_t { PhraseRich = 0, LiteralRich = 1 };

  static constexpr uint16_t MAX_PHRASE_CODE = 7935;
  static constexpr uint16_t HISTORY_LENGTH = 500;
  static constexpr int16_t PHRASE_THRESHOLD = 375;
  static constexpr uint8_t AGE_NEW = 2;
  static constexpr uint8_t AGE_USED = 4;
  static constexpr uint16_t LITERAL_BIAS = 256;
  static constexpr uint16_t MAX_CODE_WIDTH = 13;

  // Workspace layout, in this order.
  static constexpr uint16_t TABLE_ENTRIES = MAX_PHRASE_CODE + 1;  // index 0 unused
  static constexpr uint16_t STACK_OFFSET = sizeof(AdaptiveLzwState);
  static constexpr uint16_t STACK_SIZE = TABLE_ENTRIES;
  static constexpr uint16_t PREFIX_OFFSET = STACK_OFFSET + STACK_SIZE;  // Tokens, 2 bytes each
  static constexpr uint16_t SUFFIX_OFFSET = PREFIX_OFFSET + 2 * TABLE_ENTRIES;
  static constexpr uint16_t AGE_OFFSET = SUFFIX_OFFSET + TABLE_ENTRIES;
  static constexpr uint16_t HISTORY_OFFSET = AGE_OFFSET + TABLE_ENTRIES;

  static constexpr uint16_t WORKSPACE_SIZE = 40214;
  static uint16_t workspace_size() { return WORKSPACE_SIZE; }
  static void reset(uint8_t* workspace);
  static uint8_t expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                        uint16_t& room, uint8_t* workspace, uint16_t final);

  // The replacement search over age[1..7,935] as expand makes it: returns
  // the slot and moves search_start. `wide` picks the host's eight-at-a-time
  // scan (same result; the 16-bit build always scans bytewise).
  static uint16_t find_replacement(uint8_t* age, uint16_t& search_start, bool wide);
};
static_assert(AdaptiveLzwDecoder::HISTORY_OFFSET + AdaptiveLzwDecoder::HISTORY_LENGTH ==
                  AdaptiveLzwDecoder::WORKSPACE_SIZE,
              "the tables fill the workspace exactly");
static_assert(AdaptiveLzwDecoder::PREFIX_OFFSET % 2 == 0, "prefix tokens are word aligned");
static_assert(AdaptiveLzwDecoder::WORKSPACE_SIZE == DECODER_WORKSPACE_BYTES,
              "the adaptive decoder fixes the workspace size");
