// The host build keeps a few decoder caches outside the workspace, in plain
// static storage. Each is used by one thread only: the first thread that asks
// for it claims it for the rest of the run, and every other thread decodes
// without it. On the first claim the host may ready the cache's pages in one
// go (see ready_pages).
#pragma once

#include <cstddef>

#if !defined(SFX_DOS16)
namespace host_claim {

// Set by the host platform before any decoding: makes the pages of
// [at, at + bytes) ready for use. Null leaves them to fault in one by one.
inline void (*ready_pages)(void* at, size_t bytes) = nullptr;

// True when the cache `cache` of `bytes` bytes, whose user is `user`, belongs
// to the calling thread, claiming it first if no thread has. A thread is
// named by the address of its own copy of a thread-local byte.
inline bool claim(char*& user, void* cache, size_t bytes) {
  static thread_local char me;
  char* current = __atomic_load_n(&user, __ATOMIC_ACQUIRE);
  if (current == nullptr &&
      __atomic_compare_exchange_n(&user, &current, &me, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    if (void (*ready)(void*, size_t) = __atomic_load_n(&ready_pages, __ATOMIC_ACQUIRE)) ready(cache, bytes);
    return true;
  }
  return current == &me;
}

}  // namespace host_claim
#endif
