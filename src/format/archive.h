// The archive on disk: entry headers, the end marker, the extended records
// behind it, and the limits a header must keep.
//
//   [EntryHeader][compressed bytes] ... [0x1A 0x00][ExtendedRecord][data] ... [0xFE 0x00]
#pragma once

#include <cstdint>

#include "format/little_endian.h"
#include "format/methods.h"

constexpr uint8_t ENTRY_MARKER = 0x1A;
constexpr uint16_t ENTRY_HEADER_SIZE = 29;
constexpr uint16_t NAME_FIELD_SIZE = 13;  // 8.3 name, at most 12 characters, NUL-terminated
constexpr uint16_t NAME_LENGTH_MAX = NAME_FIELD_SIZE - 1;
constexpr uint16_t END_MARKER_SIZE = 2;    // ENTRY_MARKER, END_OF_ARCHIVE_METHOD

// The upper half of expanded_size may not pass this: 30,081,023 bytes at most.
constexpr uint16_t MAX_EXPANDED_SIZE_HIGH = 0x01CA;
constexpr uint32_t MAX_EXPANDED_SIZE = (static_cast<uint32_t>(MAX_EXPANDED_SIZE_HIGH) << 16) | 0xFFFF;
static_assert(MAX_EXPANDED_SIZE == 30081023, "largest member");
// compressed_size stays below 2^31: its upper half is not negative as a signed word.
constexpr uint32_t MAX_COMPRESSED_SIZE = 0x7FFFFFFF;

// Kept as the bytes of the archive, so that a header is read or written as
// one block of 29 bytes on every platform. Numbers are little-endian.
struct EntryHeader {
  uint8_t marker;              // ENTRY_MARKER
  uint8_t method;              // CompressionMethod; END_OF_ARCHIVE_METHOD ends the archive
  char name[NAME_FIELD_SIZE];  // NUL-terminated within the field
  uint8_t compressed_size[4];  // bytes that follow the header
  uint8_t date[2];             // DOS date: year-1980 (7 bits), month (4), day (5)
  uint8_t time[2];             // DOS time: hours (5 bits), minutes (6), seconds/2 (5)
  uint8_t crc16[2];            // CRC-16 of the expanded member
  uint8_t expanded_size[4];
};
static_assert(sizeof(EntryHeader) == ENTRY_HEADER_SIZE, "entry header is 29 bytes");

// The header test: true when the bytes are a believable header. An end
// marker needs only its marker and method byte.
inline bool entry_header_passes(const EntryHeader& h) {
  if (h.marker != ENTRY_MARKER) return false;
  if (h.method > HIGHEST_METHOD) return false;
  if (h.method == END_OF_ARCHIVE_METHOD) return true;
  if (h.compressed_size[3] & 0x80) return false;  // upper half negative as a signed word
  if (get_u16(h.expanded_size + 2) > MAX_EXPANDED_SIZE_HIGH) return false;
  return true;
}

// Extended records behind the end marker. A type-0 record ends the list and
// needs only its first two bytes.
constexpr uint8_t RECORD_MARKER = 0xFE;
constexpr uint8_t RECORD_END = 0;
constexpr uint8_t RECORD_COMMENT = 1;
constexpr uint16_t EXTENDED_RECORD_SIZE = 8;
constexpr uint16_t RECORD_END_SIZE = 2;  // RECORD_MARKER, RECORD_END

struct ExtendedRecord {
  uint8_t marker;          // RECORD_MARKER
  uint8_t record_type;     // RECORD_END, RECORD_COMMENT, or skipped
  uint8_t entry_number[2]; // 0 for the archive, N for the Nth entry
  uint8_t data_length[4];  // data bytes right behind the record
};
static_assert(sizeof(ExtendedRecord) == EXTENDED_RECORD_SIZE, "extended record is 8 bytes");
