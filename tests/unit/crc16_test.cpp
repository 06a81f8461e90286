/*
 * Checks the CRC-16 update functions against fixed values and against each other. The bytewise
 * form is the reference: the other forms must return its result for the same start value, length
 * and address. Passing one call's result into the next must equal a single pass.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "extract/crc16.h"

namespace {
uint16_t crc_of(const std::string& s) {
  return crc16_update(0, static_cast<uint16_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
}
}  // namespace

TEST(Crc16, CheckValuesAndTable) {
  EXPECT_EQ(crc_of("123456789"), 0xBB3D);
  EXPECT_EQ(crc_of("abc"), 0x9738);
  EXPECT_EQ(crc_of(""), 0);
  // Zero length must hand back the running value and leave the null pointer unread.
  EXPECT_EQ(crc16_update(0x1234, 0, nullptr), 0x1234);
  EXPECT_EQ(CRC16_TABLE[0], 0x0000);
  EXPECT_EQ(CRC16_TABLE[1], 0xC0C1);
  // Only the top bit of 128 is set, so it reaches the low end at the eighth shift and the
  // polynomial is XORed in once, unshifted.
  EXPECT_EQ(CRC16_TABLE[128], 0xA001);
  EXPECT_EQ(CRC16_TABLE[255], 0x4040);
}

TEST(Crc16, FastFormAgreesWithBytewiseAtEverySplit) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(300);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  uint16_t whole = crc16_update_bytewise(0, 300, data.data());
  EXPECT_EQ(crc16_update(0, 300, data.data()), whole);
  // Cuts 0 and 300 leave one of the two calls empty.
  for (uint16_t cut = 0; cut <= 300; ++cut) {
    uint16_t c = crc16_update(0, cut, data.data());
    EXPECT_EQ(crc16_update(c, static_cast<uint16_t>(300 - cut), data.data() + cut), whole) << cut;
  }
}

// The folded form takes blocks of 64 and 16 bytes and finishes with the
// table: every length around those edges, at odd addresses and from any
// running value, on random and on uniform data.
TEST(Crc16, EveryFormAgreesOverLengthsOffsetsAndStartValues) {
  std::mt19937 rng(11);
  // Offset 13 plus the longest length, 65535, ends at 65548, inside the 65600 bytes.
  std::vector<uint8_t> random(65600), zeros(65600, 0), ones(65600, 0xFF);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  for (const auto* data : {&random, &zeros, &ones}) {
    for (uint16_t start : {0x0000, 0xFFFF, 0x8005, 0x1234}) {
      for (unsigned offset : {0u, 1u, 7u, 13u}) {
        const uint8_t* p = data->data() + offset;
        for (unsigned length = 0; length <= 1100; ++length) {
          auto n = static_cast<uint16_t>(length);
          uint16_t want = crc16_update_bytewise(start, n, p);
          ASSERT_EQ(crc16_update(start, n, p), want) << length << " " << offset << " " << start;
          ASSERT_EQ(crc16_update_table(start, n, p), want) << length << " " << offset;
        }
        for (uint16_t n : {4096, 4097, 65024, 65535})
          ASSERT_EQ(crc16_update(start, n, p), crc16_update_bytewise(start, n, p)) << n;
      }
    }
  }
}
