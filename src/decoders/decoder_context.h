// Memory a decoder's host fast path keeps beside the workspace: caches built
// from a member's tables and output, for which the 16-bit build has no room.
//
// The caller owns the context: one per driver (so per thread and per
// archive), allocated by the host entry or the tool and passed to every
// expand of that driver. The DOS build passes none; a decoder given none
// runs its portable core alone, with the same output and consumption.
//
// One cache at a time: the decoder that fills it records what it holds and
// for which workspace, and a fast path uses it only when both match. A
// decoder that starts a member in a workspace claims the cache afresh, so a
// context handed from one member, decoder or workspace to another is rebuilt,
// never misread.
#pragma once

#include <cstddef>
#include <cstdint>

enum class CacheContent : uint8_t {
  Nothing,
  LzwHistory,          // method 9's strings and recent output (host/lzw_fast.cpp)
  AdaptiveLzwGuesses,  // method 10's string lengths as last seen (host/adaptive_lzw_fast.cpp)
  LzHuffmanLookup,     // method 11's code look-up (host/lz_huffman_fast.cpp)
};

// The largest cache any fast path needs (method 9's); each checks its own
// against it.
constexpr uint32_t DECODER_CACHE_BYTES = 344 * 1024;

struct DecoderContext {
  alignas(64) uint8_t cache[DECODER_CACHE_BYTES];
  const uint8_t* owner = nullptr;  // the workspace whose member `cache` was built for
  CacheContent content = CacheContent::Nothing;
  // Set by the host: makes the pages of [at, at + bytes) ready for use in one
  // request rather than a fault apiece. Null leaves them to fault in.
  void (*ready_pages)(void* at, size_t bytes) = nullptr;
  uint32_t readied = 0;  // bytes at the start of `cache` made ready so far

  bool holds(CacheContent what, const uint8_t* workspace) const { return content == what && owner == workspace; }
  // The cache as a `T`, which it is to hold from now on for `workspace`.
  template <typename T>
  T& claim(CacheContent what, const uint8_t* workspace) {
    static_assert(sizeof(T) <= DECODER_CACHE_BYTES && alignof(T) <= 64, "the cache holds it");
    content = what;
    owner = workspace;
    if (ready_pages != nullptr && readied < sizeof(T)) {
      ready_pages(cache + readied, sizeof(T) - readied);
      readied = sizeof(T);
    }
    return *reinterpret_cast<T*>(cache);
  }
  // The cache as the `T` it holds.
  template <typename T>
  T& as() {
    static_assert(sizeof(T) <= DECODER_CACHE_BYTES && alignof(T) <= 64, "the cache holds it");
    return *reinterpret_cast<T*>(cache);
  }
};
