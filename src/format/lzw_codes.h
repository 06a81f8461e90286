// The code space of the LZW streams of methods 8 and 9, shared by their
// decoder and encoder.
//
// Codes 0..255 stand for single bytes; CLEAR_CODE restarts the table. After a
// restart the first code makes entry 256, which is never read (256 always
// means CLEAR_CODE), so the first usable entry is FIRST_CODE. Codes start
// FIRST_WIDTH bits wide and grow by one bit each time the next entry passes
// the largest code of the current width, up to the stream's maximum width.
#pragma once

#include <cstdint>

namespace lzw_codes {

constexpr uint16_t CLEAR_CODE = 256;
constexpr uint16_t FIRST_CODE = 257;
constexpr uint16_t FIRST_WIDTH = 9;
constexpr uint16_t FIRST_WIDTH_LIMIT = (1u << FIRST_WIDTH) - 1;  // 511
constexpr uint16_t LARGEST_WIDTH = 13;
constexpr uint16_t TABLE_CODES = 1u << LARGEST_WIDTH;  // 8,192

// Codes are packed in groups of eight, so a group is `width` bytes long.
constexpr uint16_t CODES_PER_GROUP = 8;
constexpr uint16_t LARGEST_GROUP_BYTES = LARGEST_WIDTH;

// The largest code of `width` bits: once the next entry passes it, codes
// grow a bit. At the stream's max_width no entry is made at or above
// 2^max_width, so that is the limit there.
constexpr uint16_t width_limit(uint16_t width, uint16_t max_width) {
  return static_cast<uint16_t>(width == max_width ? 1u << max_width : (1u << width) - 1);
}

static_assert(width_limit(FIRST_WIDTH, LARGEST_WIDTH) == FIRST_WIDTH_LIMIT, "the first width's limit");
static_assert(TABLE_CODES == 8192, "13-bit codes");
static_assert(CODES_PER_GROUP * LARGEST_WIDTH == 8 * LARGEST_GROUP_BYTES, "a group holds eight codes");

}  // namespace lzw_codes
