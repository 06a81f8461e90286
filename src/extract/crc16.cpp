#include "extract/crc16.h"

namespace {

constexpr uint16_t crc16_entry(uint16_t x) {
  for (int bit = 0; bit < 8; ++bit) x = (x & 1) ? static_cast<uint16_t>((x >> 1) ^ 0xA001) : (x >> 1);
  return x;
}

struct Crc16Tables {
  // slice[k][b]: the CRC contribution of byte b followed by k zero bytes.
  uint16_t slice[8][256];
  constexpr Crc16Tables() : slice() {
    for (int i = 0; i < 256; ++i) slice[0][i] = crc16_entry(static_cast<uint16_t>(i));
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) {
        uint16_t prev = slice[k - 1][i];
        slice[k][i] = static_cast<uint16_t>((prev >> 8) ^ slice[0][prev & 0xFF]);
      }
  }
};

#if defined(SFX_DOS16)
constexpr int SLICES = 1;  // keep the 16-bit image small
#else
constexpr int SLICES = 8;
#endif

struct Tables {
  uint16_t slice[SLICES][256];
  constexpr Tables() : slice() {
    Crc16Tables all;
    for (int k = 0; k < SLICES; ++k)
      for (int i = 0; i < 256; ++i) slice[k][i] = all.slice[k][i];
  }
};

constexpr Tables TABLES;
static_assert(TABLES.slice[0][1] == 0xC0C1 && TABLES.slice[0][2] == 0xC181 &&
                  TABLES.slice[0][3] == 0x0140 && TABLES.slice[0][128] == 0xA001 &&
                  TABLES.slice[0][255] == 0x4040,
              "CRC-16 table");

}  // namespace

const uint16_t CRC16_TABLE[256] = {
#define E(i) crc16_entry(i)
#define ROW(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
#undef E
};

uint16_t crc16_update_bytewise(uint16_t crc, uint16_t count, const uint8_t SFX_OUT* data) {
  for (uint16_t i = 0; i < count; ++i)
    crc = static_cast<uint16_t>((crc >> 8) ^ CRC16_TABLE[(crc ^ data[i]) & 0xFF]);
  return crc;
}

#if defined(__x86_64__) && !defined(SFX_DOS16)
#define SFX_CRC16_CLMUL 1

namespace {

// x^n mod P(x) for P = x^16 + x^15 + x^2 + 1, bit k holding x^k.
constexpr uint32_t x_power_mod(int n) {
  uint32_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x18005;
  }
  return r;
}

// A remainder as a carry-less-multiply operand in the byte stream's bit
// order: x^k sits at bit 63 - k.
constexpr uint64_t reflected(uint32_t r) {
  uint64_t v = 0;
  for (int k = 0; k < 16; ++k)
    if (r & (1u << k)) v |= uint64_t{1} << (63 - k);
  return v;
}

// Folding a 16-byte block forward by `distance` bits: its first eight bytes
// are the polynomial's upper half (times x^(distance+64)), its last eight the
// lower half (times x^distance). The product of two bit-reflected operands
// comes out one place short, hence the powers one less.
struct FoldConstants {
  uint64_t upper, lower;
};
constexpr FoldConstants fold_by(int distance) {
  return {reflected(x_power_mod(distance + 63)), reflected(x_power_mod(distance - 1))};
}
constexpr FoldConstants FOLD_128 = fold_by(128);
constexpr FoldConstants FOLD_512 = fold_by(512);

// Two 64-bit halves, the lower first; the compiler's own vector type keeps
// this free of the host's intrinsic headers.
typedef long long Lanes __attribute__((vector_size(16)));

inline Lanes load16(const uint8_t* p) {
  Lanes v;
  __builtin_memcpy(&v, p, 16);
  return v;
}

__attribute__((target("pclmul,sse2"))) inline Lanes fold(Lanes x, Lanes k) {
  return __builtin_ia32_pclmulqdq128(x, k, 0x00) ^ __builtin_ia32_pclmulqdq128(x, k, 0x11);
}

// Four 16-byte lanes folded 64 bytes at a time, then into one lane, which
// leaves a 16-byte block congruent to everything read: the table finishes
// that block and the tail. Needs count >= 64.
__attribute__((target("pclmul,sse2"))) uint16_t crc16_clmul(uint16_t crc, uint16_t count,
                                                           const uint8_t* p) {
  Lanes x0 = load16(p) ^ Lanes{crc, 0};
  Lanes x1 = load16(p + 16);
  Lanes x2 = load16(p + 32);
  Lanes x3 = load16(p + 48);
  p += 64;
  count = static_cast<uint16_t>(count - 64);
  const Lanes k512 = {static_cast<long long>(FOLD_512.upper), static_cast<long long>(FOLD_512.lower)};
  while (count >= 64) {
    x0 = fold(x0, k512) ^ load16(p);
    x1 = fold(x1, k512) ^ load16(p + 16);
    x2 = fold(x2, k512) ^ load16(p + 32);
    x3 = fold(x3, k512) ^ load16(p + 48);
    p += 64;
    count = static_cast<uint16_t>(count - 64);
  }
  const Lanes k128 = {static_cast<long long>(FOLD_128.upper), static_cast<long long>(FOLD_128.lower)};
  x1 = fold(x0, k128) ^ x1;
  x2 = fold(x1, k128) ^ x2;
  x3 = fold(x2, k128) ^ x3;
  while (count >= 16) {
    x3 = fold(x3, k128) ^ load16(p);
    p += 16;
    count = static_cast<uint16_t>(count - 16);
  }
  uint8_t block[16];
  __builtin_memcpy(block, &x3, 16);
  uint16_t folded = crc16_update_table(0, 16, block);
  return crc16_update_table(folded, count, p);
}

const bool HAS_CLMUL = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") != 0;
}();

}  // namespace
#endif

uint16_t crc16_update(uint16_t crc, uint16_t count, const uint8_t SFX_OUT* data) {
#if defined(SFX_CRC16_CLMUL)
  if (count >= 64 && HAS_CLMUL) return crc16_clmul(crc, count, data);
#endif
  return crc16_update_table(crc, count, data);
}

#if defined(SFX_DOS16)
// Two bytes a step, with the one table: the CRC folds into both bytes at
// once (a), the first byte's entry t gives the second byte's index, and t's
// high byte is what the first step leaves of the CRC.
uint16_t crc16_update_table(uint16_t crc, uint16_t count, const uint8_t SFX_OUT* data) {
  if (count & 1) {
    crc = crc16_update_bytewise(crc, 1, data);
    ++data;
  }
  uint16_t pairs = static_cast<uint16_t>(count >> 1);
  uint16_t at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data));
  if (pairs != 0)
    asm volatile(
        "1:\n\t"
        "lodsw %%gs:(%%si), %%ax\n\t"          // a = the two bytes ^ crc
        "xorw %%dx, %%ax\n\t"
        "movzbl %%al, %%ebx\n\t"
        "movw %c[table](,%%ebx,2), %%dx\n\t"  // t
        "xorb %%ah, %%dl\n\t"                  // the second byte's index
        "movzbl %%dl, %%ebx\n\t"
        "movzbw %%dh, %%dx\n\t"
        "xorw %c[table](,%%ebx,2), %%dx\n\t"
        "loop 1b"
        : "+d"(crc), "+S"(at), "+c"(pairs)
        : [table] "i"(CRC16_TABLE)
        : "ax", "bx", "memory");
  return crc;
}
#else
uint16_t crc16_update_table(uint16_t crc, uint16_t count, const uint8_t SFX_OUT* data) {
  // Eight bytes per step: the 16-bit CRC folds into the first two bytes and
  // each byte's contribution is looked up at its distance from the end.
  const auto& t = TABLES.slice;
  while (count >= 8) {
    uint16_t a = static_cast<uint16_t>(crc ^ (data[0] | (data[1] << 8)));
    crc = static_cast<uint16_t>(t[7][a & 0xFF] ^ t[6][a >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^
                                t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
    data += 8;
    count = static_cast<uint16_t>(count - 8);
  }
  return crc16_update_bytewise(crc, count, data);
}
#endif
