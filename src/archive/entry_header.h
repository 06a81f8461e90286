// Entry headers: the 29 bytes in front of every member, and the walk that
// finds the next believable header after damage.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"

constexpr uint8_t ENTRY_MARKER = 0x1A;
constexpr uint16_t ENTRY_HEADER_SIZE = 29;
constexpr uint8_t HIGHEST_METHOD = 11;
constexpr uint16_t MAX_EXPANDED_SIZE_HIGH = 0x01CA;  // 30,081,023 bytes at most

// Kept as the bytes of the archive (little-endian numbers), so reading the
// header is one read of 29 bytes on every platform.
struct EntryHeader {
  uint8_t marker;
  uint8_t method;
  char name[13];
  uint8_t compressed_size[4];
  uint8_t date[2];
  uint8_t time[2];
  uint8_t crc16[2];
  uint8_t expanded_size[4];
};
static_assert(sizeof(EntryHeader) == ENTRY_HEADER_SIZE, "entry header is 29 bytes");

inline uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

enum class HeaderReadResult : uint8_t { Entry, End, Error };

// Reads the header at the current position of entries_handle into the
// extractor state, resynchronising after damage. After Entry the handle
// stands at the member's first compressed byte.
HeaderReadResult read_entry_header();
bool validate_entry_header();
void clear_entry_header();
