// Reading and writing archives and self-extracting files: entry headers and
// the stub's configuration block. The layout itself is format/'s; this is
// the tool's view of it. Files are read and written through tool/file_io.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "format/archive.h"
#include "tool/file_io.h"

namespace tool {

// A member header in host numbers.
struct MemberHeader {
  uint8_t method = 0;
  std::string name;  // up to the first NUL of the name field
  uint32_t compressed_size = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint16_t crc16 = 0;
  uint32_t expanded_size = 0;
};

MemberHeader from_raw(const ::EntryHeader& raw);
// The name is cut to NAME_LENGTH_MAX characters and NUL-padded.
::EntryHeader to_raw(const MemberHeader& header);
void append_header(Bytes& out, const MemberHeader& header);
void append_end_marker(Bytes& out);

// DOS packed date and time of a host time stamp in local time, clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void dos_date_time(std::time_t when, uint16_t& date, uint16_t& time);
std::string format_dos_date(uint16_t date);  // YYYY-MM-DD
std::string format_dos_time(uint16_t time);  // HH:MM:SS

uint16_t crc16_of(const uint8_t* data, size_t size);

// Positions of every configuration signature in file.
std::vector<size_t> find_signatures(const Bytes& file);

// The one configuration block of a stub: where its StubConfiguration
// begins. Throws when the stub has none or more than one (stub_name is for
// the message).
size_t locate_stub_config(const Bytes& stub, const std::string& stub_name);

// Writes archive_offset and own_file_name (NUL-padded) into the
// configuration at config_pos; environment_segment is left as it stands.
void write_stub_config(Bytes& stub, size_t config_pos, uint32_t archive_offset,
                       const std::string& own_file_name);

// Where the stub behind which file stands starts its walk: at byte 0 of a
// bare archive, at the archive_offset of the stub's configuration (also
// when no header passes there: the stub starts there all the same), or, for
// a file with neither, at the first header found by scanning that heads a
// chain of headers up to an end marker.
std::optional<size_t> locate_archive(const Bytes& file);

// A header, or the end marker, at the file's first byte: a bare archive.
bool starts_with_header(const Bytes& file);

// The archive_offset of the first configuration block in file that points
// behind itself: where a stub that holds it finds its archive. None for a
// bare archive, a bare stub or any other file.
std::optional<size_t> configured_archive(const Bytes& file);

}  // namespace tool
