// Method 11's host fast path, entered by the core at a code's root. It
// exists only where SFX_FAST_PATHS is set (decoders/block_decoder.h).
#pragma once

#include <cstdint>

#include "decoders/decoder_context.h"
#include "platform/far.h"

// Where the core stands: its bit buffer (`count` bits, zeros above), its
// input, the bytes written in this call, and, after MatchWaits, the length
// of the match that did not fit.
struct LzHuffmanRun {
  uint32_t bits;
  unsigned count;
  const uint8_t SFX_IN* in;
  unsigned pos;
  unsigned length;
};

enum class FastStop : uint8_t {
  Handback,    // at a root: the core decodes the next code
  End,         // the end code was decoded
  RoomFull,    // a literal filled the room
  MatchWaits,  // a match length was decoded; the room is not larger than it
};

// Builds the code look-up from the workspace's complete table into the
// context, and records it there as this workspace's.
void lz_huffman_fast_table(DecoderContext& context, const uint8_t* workspace);

// Decodes codes while its entry conditions hold (see lz_huffman_fast.cpp),
// and returns with `run` as the core would have it after the same codes.
FastStop lz_huffman_fast(LzHuffmanRun& run, const uint8_t SFX_IN* in_end, uint8_t SFX_OUT* output, unsigned limit,
                         uint8_t* workspace, const DecoderContext& context);
