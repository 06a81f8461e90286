// The LZW decoder's workspace (methods 8 and 9) and the steps that its core
// (lzw.cpp) and its host fast path (host/lzw_fast.cpp) both take.
#pragma once

#include <cstdint>

#include "decoders/decoder_context.h"
#include "decoders/lzw.h"
#include "format/lzw_codes.h"

namespace lzw {

using namespace lzw_codes;

constexpr uint16_t STACK_BYTES = 8192;  // the longest string a sound table can make

// Where the next expand call continues; each says what it waits for.
enum ResumePoint : uint8_t {
  DECODE_CODE,    // a code has been read and waits in `code` (reset leaves CLEAR_CODE there)
  OUTPUT_STRING,  // room: the rest of a string waits on string_stack
  OUTPUT_REPEAT,  // room: run-length copies of last_byte are owed, then the rest of the string
  CARRIED_GROUP,  // input: a code group's first bytes wait in group_bytes
  READ_CODE,      // nothing: a string is out and the next code is to be read (never saved)
};

// The whole workspace. Codes are below TABLE_CODES, so they index the tables
// directly; a byte code's suffix_byte is the byte itself.
struct Workspace {
  // Table.
  uint16_t next_free;      // the code the next entry receives, 256 ..table_limit
  uint16_t table_limit;    // 2^max_width: no entry is made at or above it
  uint16_t max_width;      // 9..13 for a table that grows; below 9 no entry is ever made
  uint32_t table_restarts; // clear codes since reset: tells a host cache whose entries it holds

  // Decoding.
  uint16_t code;           // read, waiting to be decoded
  uint16_t previous_code;  // the code decoded last, as read
  uint8_t first_byte;      // the first byte of the string decoded last

  // Code groups: `code_width` bytes that hold eight codes; only a stream's
  // last group may be shorter. The current group's bytes are copied here, so
  // that codes are read the same way whether the group came whole or across
  // two calls' input.
  uint16_t code_width;     // FIRST_WIDTH..LARGEST_WIDTH
  uint16_t width_limit;    // code_width grows when next_free passes it
  int16_t group_end;       // codes start below this bit: group bits - code_width + 1; 0 ends the group
  uint16_t bit_offset;     // of the next code in the group
  uint16_t group_length;   // this call's input bytes in the group: not consumed until it ends
  uint16_t group_count;    // bytes in group_bytes
  uint8_t group_bytes[LARGEST_GROUP_BYTES];

  // Output.
  uint16_t stack_depth;    // string bytes still on string_stack, the next one on top
  uint8_t resume_point;    // ResumePoint

  // Run-length stage (method 8 only).
  uint8_t run_length_on;
  uint8_t last_byte;       // the last literal; kept from member to member
  uint8_t escape_pending;  // a 0x90 waits for its count byte
  uint16_t repeat_pending; // copies of last_byte still owed, at most 254

  uint16_t prefix_code[TABLE_CODES];  // an entry's string without its last byte
  uint8_t suffix_byte[TABLE_CODES];   // its last byte
  uint8_t string_stack[STACK_BYTES];  // a string being output, last byte at the bottom
};

// The memory plan provides WORKSPACE_SIZE bytes; the layout must fit.
static_assert(sizeof(Workspace) <= LzwDecoder::WORKSPACE_SIZE, "the workspace holds the layout");
static_assert(LzwDecoder::WORKSPACE_SIZE - sizeof(Workspace) < 16, "no hidden room");
// group_end and bit_offset stay below 8 * 13 + 13 bits; int16_t holds them.
static_assert(8 * LARGEST_GROUP_BYTES + LARGEST_WIDTH < 0x7FFF, "group bit counts fit 16 bits");
static_assert(STACK_BYTES <= 0xFFFF, "stack_depth fits 16 bits");
static_assert((1u << LARGEST_WIDTH) <= 0xFFFF, "table_limit and every code fit 16 bits");
// A code starts at bit 0..7 of a byte and is at most 13 bits: three bytes.
static_assert(7 + LARGEST_WIDTH <= 24, "a code spans at most three bytes");

inline Workspace& workspace_of(uint8_t* workspace) { return *reinterpret_cast<Workspace*>(workspace); }

// Where an expand call stands: its input and output, and the code group it
// reads. What the core hands its fast path at DECODE_CODE, the state stored.
struct Position {
  Workspace& w;
  DecoderContext* context;
  const uint8_t SFX_IN* input;
  uint16_t available;     // bytes at input
  uint16_t final;         // no input of the member remains behind these bytes
  uint8_t SFX_OUT* output;
  uint16_t room;          // bytes that may be written at output
  uint16_t written;       // bytes written so far
  uint16_t group_start;   // the current group's first input byte; the bytes before it are consumed
  uint16_t group_length;  // this call's input bytes in the group
  uint16_t bit_offset;    // of the next code in the group
  int16_t group_end;      // codes start below this bit; 0 ends the group
  ResumePoint point;      // after a fast run: DECODE_CODE or READ_CODE
};

// The bits of a new entry: next_free has just grown. When it passes the
// largest code of the current width the width grows by one bit and the rest
// of the group is skipped.
inline void grow_width(uint16_t next_free, uint16_t& code_width, uint16_t& width_limit, int16_t& group_end,
                       uint16_t max_width) {
  if (next_free <= width_limit) return;
  group_end = 0;
  ++code_width;
  width_limit = lzw_codes::width_limit(code_width, max_width);
}

}  // namespace lzw
