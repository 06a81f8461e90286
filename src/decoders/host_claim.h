// The host build keeps a few decoder caches outside the workspace, in plain
// static storage. Each is used by one thread only: the first thread that asks
// for it claims it for the rest of the run, and every other thread decodes
// without it.
#pragma once

#if !defined(SFX_DOS16)
namespace host_claim {

// True when the cache whose user is `user` belongs to the calling thread,
// claiming it first if no thread has. A thread is named by the address of its
// own copy of a thread-local byte.
inline bool claim(char*& user) {
  static thread_local char me;
  char* current = __atomic_load_n(&user, __ATOMIC_ACQUIRE);
  if (current == nullptr &&
      __atomic_compare_exchange_n(&user, &current, &me, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return true;
  return current == &me;
}

}  // namespace host_claim
#endif
