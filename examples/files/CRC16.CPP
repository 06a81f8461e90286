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

uint16_t crc16_update(uint16_t crc, uint16_t count, const uint8_t SFX_OUT* data) {
#if !defined(SFX_DOS16)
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
#endif
  return crc16_update_bytewise(crc, count, data);
}
