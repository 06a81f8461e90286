// Method 11's host fast path (lz_huffman_fast.cpp), entered by the core at
// a code's root.
#pragma once

#include <cstdint>

#include "decoders/decoder_context.h"
#include "decoders/lz_huffman_state.h"

namespace lz_huffman {

struct HostFastPath : NoFastPath {
  // Bytes read at once: 64 stream bits, enough for any code of the look-up
  // and a distance, so the core's byte-by-byte taking cannot differ.
  static constexpr unsigned INPUT_AHEAD = 8;
  // At a code's root with at most 15 bits held (the core's budget), the
  // context holding this workspace's code look-up, INPUT_AHEAD bytes of
  // input and room for another byte.
  static bool enters(const Position& p) {
    return p.context != nullptr && p.context->holds(CacheContent::LzHuffmanLookup, p.workspace) && p.count <= 15 &&
           p.pos < p.limit && static_cast<unsigned>(p.in_end - p.in) >= INPUT_AHEAD;
  }
  // Decodes codes while the last two conditions hold and returns with the
  // position as the core would have it after the same codes.
  static void run(Position& p);
  // The member's table is read: builds the code look-up from it into the
  // context, and records it there as this workspace's.
  static void prepare(uint8_t* workspace, DecoderContext* context);
};

}  // namespace lz_huffman
