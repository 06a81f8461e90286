#include "encoders/large_array.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace large_array {

#if defined(__linux__)

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;

size_t mapped_length(size_t bytes) { return (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1); }

}  // namespace

void* allocate(size_t bytes) {
  if (bytes < HUGE_PAGE) return ::operator new(bytes);
  // A huge page must start on a 2 MB boundary: map a page more than needed
  // and give back what lies outside the aligned stretch.
  const size_t length = mapped_length(bytes);
  void* raw = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + HUGE_PAGE - 1) & ~(uintptr_t{HUGE_PAGE} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  if (start + HUGE_PAGE > aligned) munmap(reinterpret_cast<void*>(aligned + length), start + HUGE_PAGE - aligned);
  void* p = reinterpret_cast<void*>(aligned);
  madvise(p, length, MADV_HUGEPAGE);  // a hint: ordinary pages if refused
  return p;
}

void release(void* p, size_t bytes) {
  if (bytes < HUGE_PAGE)
    ::operator delete(p);
  else
    munmap(p, mapped_length(bytes));
}

#else

void* allocate(size_t bytes) { return ::operator new(bytes); }
void release(void* p, size_t) { ::operator delete(p); }

#endif

}  // namespace large_array
