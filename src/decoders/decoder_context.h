// Memory a decoder's fast path keeps beside the workspace: caches built
// from a member's tables and output.
//
// The caller owns the context: one per driver (so per thread and per
// archive), passed to every expand of that driver. On the host its cache
// is its own (a HostDecoderContext, or the host entry's zeroed data, see
// startup/host_decoders.cxx). The DOS build has no memory
// beyond the plan's blocks: its context's cache is the tail of the
// workspace block behind method 11's state (decoders/dos16/), which the
// other methods' members write over; method 11 builds its look-up there
// afresh from each member's table before the member's first code. A decoder
// given no context runs its portable core alone, with the same output and
// consumption.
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
  LzHuffmanCodes,      // the same without pairs (dos16/lz_huffman_fast.cpp)
};

// The largest cache any host fast path needs (method 9's); each checks its
// own against it.
constexpr uint32_t DECODER_CACHE_BYTES = 344 * 1024;
// What `cache` is aligned to, at least: enough for every cache's type.
constexpr uint32_t DECODER_CACHE_ALIGNMENT = 16;

struct DecoderContext {
  uint8_t* cache = nullptr;  // cache_bytes of memory, aligned to DECODER_CACHE_ALIGNMENT
  uint32_t cache_bytes = 0;
  const uint8_t* owner = nullptr;  // the workspace whose member `cache` was built for
  CacheContent content = CacheContent::Nothing;
  // Set by the host: makes the pages of [at, at + bytes) ready for use in one
  // request rather than a fault apiece. Null leaves them to fault in.
  void (*ready_pages)(void* at, size_t bytes) = nullptr;
  uint32_t readied = 0;  // bytes at the start of `cache` made ready so far

  bool holds(CacheContent what, const uint8_t* workspace) const { return content == what && owner == workspace; }
  // Whether the cache is large enough for a `T`. A HostDecoderContext always
  // is; a fast path given a context of another kind asks before it claims.
  template <typename T>
  bool fits() const {
    return sizeof(T) <= cache_bytes;
  }
  // The cache, which is to hold `what` from now on for `workspace`, with no
  // pages made ready: for a cache in memory already in use (the 16-bit
  // build's, in the workspace).
  uint8_t* hold(CacheContent what, const uint8_t* workspace) {
    content = what;
    owner = workspace;
    return cache;
  }
  // The cache as a `T`, which it is to hold from now on for `workspace`.
  template <typename T>
  T& claim(CacheContent what, const uint8_t* workspace) {
    static_assert(sizeof(T) <= DECODER_CACHE_BYTES && alignof(T) <= DECODER_CACHE_ALIGNMENT, "a cache holds it");
    hold(what, workspace);
    if (ready_pages != nullptr && readied < sizeof(T)) {
      ready_pages(cache + readied, sizeof(T) - readied);
      readied = sizeof(T);
    }
    return *reinterpret_cast<T*>(cache);
  }
  // The same, or null when the cache is too small for a `T`: it then holds
  // nothing.
  template <typename T>
  T* claim_fitting(CacheContent what, const uint8_t* workspace) {
    if (!fits<T>()) {
      content = CacheContent::Nothing;
      return nullptr;
    }
    return &claim<T>(what, workspace);
  }
  // The cache as the `T` it holds.
  template <typename T>
  T& as() {
    static_assert(sizeof(T) <= DECODER_CACHE_BYTES && alignof(T) <= DECODER_CACHE_ALIGNMENT, "a cache holds it");
    return *reinterpret_cast<T*>(cache);
  }
};

// A context with a cache of its own, large enough for every host fast path:
// what the host entry points, the tool and the tests make. Not copied, since
// `cache` points into it.
struct HostDecoderContext : DecoderContext {
  alignas(64) uint8_t storage[DECODER_CACHE_BYTES];
  HostDecoderContext() {
    cache = storage;
    cache_bytes = DECODER_CACHE_BYTES;
  }
  HostDecoderContext(const HostDecoderContext&) = delete;
  HostDecoderContext& operator=(const HostDecoderContext&) = delete;
};
