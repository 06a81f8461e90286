// Readying memory before its first use. A page's first touch costs a fault
// apiece, which under some hypervisors is a good many microseconds; asking
// the kernel to populate a whole range at once costs a fraction of that.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace host_pages {

// Populates the whole pages inside [at, at + bytes) for writing. The pages
// at either end that the range covers only in part are left to fault in as
// usual. Kernels without the request ignore it; nothing depends on it.
inline void ready(void* at, size_t bytes) {
  const uintptr_t page = 4096;
  uintptr_t first = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(at) + bytes) & ~(page - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace host_pages
