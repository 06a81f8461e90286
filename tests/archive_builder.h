// Archives for the tests, made from the format's own structs: members with
// any header fields (bad ones on purpose too), the end marker, the extended
// records behind it, raw damage, and the stub's configuration block. Every
// piece is a string of archive bytes; an archive is its pieces joined with +.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "format/archive.h"
#include "format/methods.h"
#include "format/stub_configuration.h"

namespace arc {

// A member's date and time unless it sets its own: 2025-01-01 12:00:00.
constexpr uint16_t DATE = (45 << 9) | (1 << 5) | 1;
constexpr uint16_t TIME = 12 << 11;

// CRC-16 of the expanded bytes, as the stub computes it.
uint16_t crc(const std::string& data);

struct Entry {
  std::string name;  // cut to the 13 bytes of the field, NUL-padded
  std::string data;  // the bytes behind the header, as they stand in the archive
  uint8_t method = Stored;
  uint8_t marker = ENTRY_MARKER;
  std::optional<uint16_t> crc16;            // the data's CRC unless given
  std::optional<uint32_t> compressed_size;  // the data's length unless given
  std::optional<uint32_t> expanded_size;    // the data's length unless given
  uint16_t date = DATE;
  uint16_t time = TIME;
};

Entry make(const std::string& name, const std::string& data, uint8_t method = Stored);
// A member whose stream came out of a method: CRC and expanded size are the
// original's.
Entry packed(const std::string& name, const std::string& original, uint8_t method, const std::string& stream);

std::string header(const Entry& e);
std::string entry(const Entry& e);  // header and data
std::string stored(const std::string& name, const std::string& data);

// The marker and a method byte: what a scan for the next header stops at.
std::string header_start(uint8_t method);
inline const std::string END = header_start(END_OF_ARCHIVE_METHOD);

// An extended record's 8 bytes with any length and marker, and no data.
std::string record_header(uint8_t type, uint16_t entry_number, uint32_t length, uint8_t marker = RECORD_MARKER);
std::string record(uint8_t type, uint16_t entry_number, const std::string& data);
std::string comment(uint16_t entry_number, const std::string& text);
inline const std::string LIST_END = record_header(RECORD_END, 0, 0).substr(0, RECORD_END_SIZE);

// Bytes with no entry or record marker in them, so no scan stops inside.
std::string filler(size_t n, uint8_t seed = 1);

// The method's stream of data from the encoders, or nothing when the method
// has no encoder. Method 8 announces codes of up to lzw_rle_width bits.
std::string encode(uint8_t method, const std::string& data, unsigned lzw_rle_width = LARGEST_METHOD8_WIDTH);

// The stub's configuration as the tool fills it in, and as the stub carries
// it before that: its signature and a configuration of zeros.
std::string configuration(uint32_t archive_offset, const std::string& own_name);
std::string configuration_block();
// Where the configuration behind the first signature at or after from
// starts; npos without one. A dual stub holds two, one per program.
size_t find_configuration(const std::string& image, size_t from = 0);
StubConfiguration configuration_at(const std::string& image, size_t at);

}  // namespace arc
