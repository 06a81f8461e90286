// Method 11's fast path in the 16-bit build (lz_huffman_fast.cpp), entered
// by the core at a code's root.
#pragma once

#include <cstdint>

#include "decoders/decoder_context.h"
#include "decoders/lz_huffman_state.h"

namespace lz_huffman {

struct Dos16FastPath : NoFastPath {
  // Input bytes a step may read: two refills of a 32-bit buffer, the first
  // taking up to three bytes, the second reading four beyond them.
  static constexpr unsigned INPUT_AHEAD = 7;
  // At a code's root with at most 15 bits held (the core's budget), the
  // context holding this workspace's code look-up and room for another
  // byte. INPUT_AHEAD bytes of input are the fourth condition, which run
  // checks before every code, the first too.
  static bool enters(const Position& p) {
    return p.context != nullptr && p.context->holds(CacheContent::LzHuffmanCodes, p.workspace) && p.count <= 15 &&
           p.pos < p.limit;
  }
  // Decodes codes while there is room and INPUT_AHEAD bytes of input, and
  // returns with the position as the core would have it after the same
  // codes (at once with a Handback when the input is short).
  static void run(Position& p);
  // The member's table is read: builds the code look-up from it into the
  // context, when it fits there, and records it as this workspace's.
  static void prepare(uint8_t* workspace, DecoderContext* context);
};

// The 16-bit build's decoder context: the workspace block behind method
// 11's state, which no other method's fast path uses there. Other methods'
// members write over it; method 11 builds its look-up afresh from each
// member's table before the member's first code, so nothing stale is read.
constexpr uint16_t WORKSPACE_TAIL_OFFSET = (LzHuffmanDecoder::WORKSPACE_SIZE + 15u) & ~15u;
inline void lend_workspace_tail(DecoderContext& context, uint8_t* workspace, uint16_t block_bytes) {
  context.cache = workspace + WORKSPACE_TAIL_OFFSET;
  context.cache_bytes = static_cast<uint16_t>(block_bytes - WORKSPACE_TAIL_OFFSET);
}

}  // namespace lz_huffman
