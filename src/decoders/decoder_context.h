// Memory a decoder's host fast path keeps beside the workspace: caches built
// from a member's tables, for which the 16-bit build has no room.
//
// The caller owns the context: one per driver (so per thread and per
// archive), allocated by the host entry or the tool and passed to every
// expand of that driver. The DOS build passes none; a decoder given none
// runs its portable core alone, with the same output and consumption.
//
// A cache is valid for one member only. The decoder that fills it records
// what it holds and for which workspace; a fast path runs only when both
// match, so a context handed from one member, decoder or workspace to
// another is rebuilt, never misread.
#pragma once

#include <cstdint>

enum class CacheContent : uint8_t {
  Nothing,
  LzHuffmanLookup,  // method 11's code look-up (lz_huffman_fast.h)
};

// The largest cache any fast path needs; each checks its own against it.
constexpr uint32_t DECODER_CACHE_BYTES = 16384;

struct DecoderContext {
  alignas(64) uint8_t cache[DECODER_CACHE_BYTES];
  const uint8_t* owner = nullptr;  // the workspace whose member `cache` was built for
  CacheContent content = CacheContent::Nothing;

  bool holds(CacheContent what, const uint8_t* workspace) const { return content == what && owner == workspace; }
};
