// What the freestanding 16-bit program needs besides the DOS services: the
// few <cstring> functions (the compiler calls memcpy, memset and memcmp for
// copies and clears itself).
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {

// Four bytes a step, then the rest. Also right for an overlapping block
// moved down (memmove's use): every step reads at or past what it writes.
void* memcpy(void* destination, const void* source, size_t count) {
  void* d = destination;
  const uint16_t rest = count & 3;
  asm volatile("shr $2, %%cx\n\trep movsl\n\tmov %[rest], %%cx\n\trep movsb"
               : "+D"(d), "+S"(source), "+c"(count)
               : [rest] "r"(rest)
               : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  if (destination <= source || static_cast<const uint8_t*>(source) + count <= destination)
    return memcpy(destination, source, count);
  // Overlapping with the destination above: copy downwards from the ends.
  void* d = static_cast<uint8_t*>(destination) + count - 1;
  const void* s = static_cast<const uint8_t*>(source) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  void* d = destination;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // extern "C"
