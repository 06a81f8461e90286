// Block moves and scans over the far input and output blocks, for the
// 16-bit build's fast paths (decoders/dos16) and for the cores where they
// move a block: string instructions on DOS (rep movs, rep stos, repne scas,
// four bytes a step where the result allows). Every other build has plain
// loops or memcpy with the same result, so that the 16-bit fast paths built
// for the host are tested by their logic. Counts are below 64 KB and no
// block wraps its segment; a move from one block to another never overlaps.
//
// The DOS forms lend ES to the far destination, or to the scanned block, and
// take it back: the compiled code around them keeps ES = DS.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/far.h"

namespace far_bytes {

// A stop for near_down_to_output that no byte is.
constexpr uint16_t NO_STOP = 0x100;

#if defined(SFX_DOS16)

// n bytes from DS:SI (a segment prefix names another source) to ES:DI, a
// double word a step and the rest bytewise: CX holds n, [rest] n & 3.
#define SFX_FAR_BYTES_MOVE(source)                 \
  "shr $2, %%cx\n\t"                               \
  "rep movsl " source "(%%si), %%es:(%%di)\n\t"    \
  "mov %[rest], %%cx\n\t"                          \
  "rep movsb " source "(%%si), %%es:(%%di)\n\t"

// The same into the output (GS), lending ES to it.
#define SFX_FAR_BYTES_MOVE_TO_OUTPUT(source) \
  "push %%es\n\t"                             \
  "push %%gs\n\t"                             \
  "pop %%es\n\t" SFX_FAR_BYTES_MOVE(source) "pop %%es"

namespace detail {

template <class P>
inline uint16_t offset(P* p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace detail

// The four input bytes at p, the first in the low byte.
inline uint32_t input_dword(const uint8_t SFX_IN* p) {
  typedef uint32_t __attribute__((aligned(1))) Unaligned;
  return *reinterpret_cast<const Unaligned SFX_IN*>(p);
}

// Where the first byte b lies among the n at p; n when none is b.
inline uint16_t find_in_input(const uint8_t SFX_IN* p, uint16_t n, uint8_t b) {
  if (n == 0) return 0;
  uint16_t at = detail::offset(p), left = n;
  asm volatile(
      "push %%es\n\t"
      "push %%fs\n\t"
      "pop %%es\n\t"
      "repne scasb %%es:(%%di), %%al\n\t"
      "pop %%es\n\t"
      "jne 1f\n\t"
      "inc %%cx\n"
      "1:"
      : "+D"(at), "+c"(left)
      : "a"(b)
      : "cc", "memory");
  return static_cast<uint16_t>(n - left);
}

// n bytes from the input to the output.
inline void input_to_output(uint8_t SFX_OUT* to, const uint8_t SFX_IN* from, uint16_t n) {
  uint16_t t = detail::offset(to), f = detail::offset(from), c = n;
  asm volatile(SFX_FAR_BYTES_MOVE_TO_OUTPUT("%%fs:")
               : "+D"(t), "+S"(f), "+c"(c)
               : [rest] "r"(static_cast<uint16_t>(n & 3))
               : "memory");
}

// n bytes from near memory (the workspace) to the output.
inline void near_to_output(uint8_t SFX_OUT* to, const uint8_t* from, uint16_t n) {
  uint16_t t = detail::offset(to), f = detail::offset(from), c = n;
  asm volatile(SFX_FAR_BYTES_MOVE_TO_OUTPUT("")
               : "+D"(t), "+S"(f), "+c"(c)
               : [rest] "r"(static_cast<uint16_t>(n & 3))
               : "memory");
}

// n bytes from the output to near memory.
inline void output_to_near(uint8_t* to, const uint8_t SFX_OUT* from, uint16_t n) {
  uint16_t t = detail::offset(to), f = detail::offset(from), c = n;
  asm volatile(SFX_FAR_BYTES_MOVE("%%gs:")
               : "+D"(t), "+S"(f), "+c"(c)
               : [rest] "r"(static_cast<uint16_t>(n & 3))
               : "memory");
}

// Bytes of near memory read downwards, the one before `end` first, to the
// output, until n are moved or the next is `stop` (left where it is; NO_STOP
// is no byte). Returns the bytes moved.
inline uint16_t near_down_to_output(uint8_t SFX_OUT* to, const uint8_t* end, uint16_t n, uint16_t stop) {
  uint16_t t = detail::offset(to), f = detail::offset(end), c = n;
  asm volatile(
      "push %%es\n\t"
      "push %%gs\n\t"
      "pop %%es\n\t"
      "jcxz 2f\n"
      "1:\n\t"
      "movzbw -1(%%si), %%ax\n\t"
      "cmpw %[stop], %%ax\n\t"
      "je 2f\n\t"
      "decw %%si\n\t"
      "stosb %%al, %%es:(%%di)\n\t"
      "loop 1b\n"
      "2:\n\t"
      "pop %%es"
      : "+D"(t), "+S"(f), "+c"(c)
      : [stop] "d"(stop)
      : "ax", "cc", "memory");
  return static_cast<uint16_t>(n - c);
}

// n copies of b into the output.
inline void fill_output(uint8_t SFX_OUT* to, uint8_t b, uint16_t n) {
  uint16_t t = detail::offset(to), c = n;
  asm volatile(
      "push %%es\n\t"
      "push %%gs\n\t"
      "pop %%es\n\t"
      "shr $2, %%cx\n\t"
      "rep stosl %%eax, %%es:(%%di)\n\t"
      "mov %[rest], %%cx\n\t"
      "rep stosb %%al, %%es:(%%di)\n\t"
      "pop %%es"
      : "+D"(t), "+c"(c)
      : "a"(b * 0x01010101u), [rest] "r"(static_cast<uint16_t>(n & 3))
      : "memory");
}

// n bytes of the output, each a copy of the byte `distance` (1 or more)
// before it: so a distance below n repeats a pattern. Four bytes a step
// copy the same from four bytes back on.
inline void repeat_in_output(uint8_t SFX_OUT* to, uint16_t distance, uint16_t n) {
  if (distance == 1) {
    fill_output(to, to[-1], n);
    return;
  }
  uint16_t t = detail::offset(to), f = static_cast<uint16_t>(t - distance), c = n;
  if (distance >= 4) {
    asm volatile(SFX_FAR_BYTES_MOVE_TO_OUTPUT("%%gs:")
                 : "+D"(t), "+S"(f), "+c"(c)
                 : [rest] "r"(static_cast<uint16_t>(n & 3))
                 : "memory");
    return;
  }
  asm volatile(
      "push %%es\n\t"
      "push %%gs\n\t"
      "pop %%es\n\t"
      "rep movsb %%gs:(%%si), %%es:(%%di)\n\t"
      "pop %%es"
      : "+D"(t), "+S"(f), "+c"(c)
      :
      : "memory");
}

#undef SFX_FAR_BYTES_MOVE_TO_OUTPUT
#undef SFX_FAR_BYTES_MOVE

#else

inline uint32_t input_dword(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t find_in_input(const uint8_t* p, uint16_t n, uint8_t b) {
  uint16_t i = 0;
  while (i < n && p[i] != b) ++i;
  return i;
}

inline void input_to_output(uint8_t* to, const uint8_t* from, uint16_t n) { std::memcpy(to, from, n); }

inline void near_to_output(uint8_t* to, const uint8_t* from, uint16_t n) { std::memcpy(to, from, n); }

inline void output_to_near(uint8_t* to, const uint8_t* from, uint16_t n) { std::memcpy(to, from, n); }

inline uint16_t near_down_to_output(uint8_t* to, const uint8_t* end, uint16_t n, uint16_t stop) {
  uint16_t i = 0;
  while (i < n && end[-1 - i] != stop) {
    to[i] = end[-1 - i];
    ++i;
  }
  return i;
}

inline void fill_output(uint8_t* to, uint8_t b, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) to[i] = b;
}

inline void repeat_in_output(uint8_t* to, uint16_t distance, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) to[i] = to[i - distance];
}

#endif

}  // namespace far_bytes
