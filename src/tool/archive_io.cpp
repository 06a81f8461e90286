/*
 * Converts member headers to and from their raw form, packs and prints DOS dates and times, and
 * finds or rewrites the configuration block in a stub held in memory. The search for an archive
 * tries the strongest evidence first: a header at offset 0, then the offset in a configuration
 * block, then a byte-by-byte scan that accepts only a whole chain of members. write_stub_config
 * relies on a position from locate_stub_config, which has made sure that the block fits.
 */
#include "tool/archive_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "extract/crc16.h"
#include "format/member_name.h"
#include "format/stub_configuration.h"
#include "archive/walker.h"
#include "tool/bytes_source.h"

namespace tool {
namespace {

// Only for finding an archive among other bytes: from pos the walk meets
// member headers, each wholly inside the file and with a name the stub
// would write, and then the end marker, with no damage on the way.
bool heads_chain(const Bytes& file, size_t pos) {
  if (pos + ENTRY_HEADER_SIZE > file.size()) return false;
  BytesSource source(file);
  HeaderWalk<BytesSource> walk(source, static_cast<uint32_t>(pos));
  for (size_t members = 0;; ++members) {
    const WalkEvent e = walk.next();
    // An end marker with no member before it is refused here: so short a pattern turns up by
    // chance among other bytes.
    if (e == WalkEvent::End) return members > 0;
    if (e != WalkEvent::Entry || !is_plain_file_name(walk.header.name)) return false;
    // Summed in 64 bits, since a compressed size near 4 GiB would wrap in 32 and seem to end
    // inside the file.
    const uint64_t end = uint64_t{walk.header_position()} + ENTRY_HEADER_SIZE + get_u32(walk.header.compressed_size);
    if (end > file.size()) return false;
  }
}

template <size_t N>
void copy_name(char (&field)[N], const std::string& name) {
  // Zeros first, then at most N - 1 bytes: a longer name is cut, and the field still ends in NUL.
  std::memset(field, 0, N);
  std::memcpy(field, name.data(), std::min(name.size(), N - 1));
}

}  // namespace

MemberHeader from_raw(const ::EntryHeader& raw) {
  MemberHeader h;
  h.method = raw.method;
  // A raw name may fill its field with no NUL, so the length is bounded by the field.
  h.name.assign(raw.name, strnlen(raw.name, NAME_FIELD_SIZE));
  h.compressed_size = get_u32(raw.compressed_size);
  h.date = get_u16(raw.date);
  h.time = get_u16(raw.time);
  h.crc16 = get_u16(raw.crc16);
  h.expanded_size = get_u32(raw.expanded_size);
  return h;
}

::EntryHeader to_raw(const MemberHeader& header) {
  ::EntryHeader raw{};
  raw.marker = ENTRY_MARKER;
  raw.method = header.method;
  copy_name(raw.name, header.name);
  put_u32(raw.compressed_size, header.compressed_size);
  put_u16(raw.date, header.date);
  put_u16(raw.time, header.time);
  put_u16(raw.crc16, header.crc16);
  put_u32(raw.expanded_size, header.expanded_size);
  return raw;
}

void append_header(Bytes& out, const MemberHeader& header) {
  const ::EntryHeader raw = to_raw(header);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&raw);
  out.insert(out.end(), bytes, bytes + sizeof raw);
}

void append_end_marker(Bytes& out) {
  out.push_back(ENTRY_MARKER);
  out.push_back(END_OF_ARCHIVE_METHOD);
}

void dos_date_time(std::time_t when, uint16_t& date, uint16_t& time) {
  std::tm t{};
  if (!localtime_r(&when, &t) || t.tm_year < 80) {
    date = (1 << 5) | 1;  // 1980-01-01
    time = 0;
    return;
  }
  // The year has seven bits, counted from 1980: 127 is 2107, which tm_year gives as 207.
  if (t.tm_year > 207) {
    date = (127 << 9) | (12 << 5) | 31;  // 2107-12-31 23:59:58
    time = (23 << 11) | (59 << 5) | 29;
    return;
  }
  // A leap second counts as 59. The field holds two-second units, so 59 is stored as 29 and prints
  // as 58.
  int sec = std::min(t.tm_sec, 59);
  // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 0x586F.
  date = static_cast<uint16_t>((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  time = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | sec / 2);
}

std::string format_dos_date(uint16_t date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 15u,
                date & 31u);
  return buf;
}

std::string format_dos_time(uint16_t time) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", time >> 11, (time >> 5) & 63u,
                (time & 31u) * 2);
  return buf;
}

uint16_t crc16_of(const uint8_t* data, size_t size) {
  uint16_t crc = 0;
  while (size > 0) {
    // crc16_update takes a 16-bit count, so 70,000 bytes go in as 65,535 and then 4,465, with the
    // CRC carried over.
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF));
    crc = crc16_update(crc, n, data);
    data += n;
    size -= n;
  }
  return crc;
}

std::vector<size_t> find_signatures(const Bytes& file) {
  std::vector<size_t> found;
  auto it = file.begin();
  for (;;) {
    it = std::search(it, file.end(), std::begin(CONFIGURATION_SIGNATURE),
                     std::end(CONFIGURATION_SIGNATURE));
    if (it == file.end()) return found;
    found.push_back(static_cast<size_t>(it - file.begin()));
    // One byte on, not a whole signature, so that overlapping matches are found too.
    ++it;
  }
}

size_t locate_stub_config(const Bytes& stub, const std::string& stub_name) {
  std::vector<size_t> found = find_signatures(stub);
  if (found.empty())
    throw ToolError(stub_name + ": not an sfx86 stub (no configuration block found)");
  if (found.size() > 1)
    throw ToolError(stub_name + ": more than one configuration block found; cannot tell which "
                                "one the stub reads");
  size_t pos = found[0] + CONFIGURATION_SIGNATURE_SIZE;
  if (sizeof(StubConfiguration) > stub.size() - pos)
    throw ToolError(stub_name + ": the configuration block is cut short");
  return pos;
}

void write_stub_config(Bytes& stub, size_t config_pos, uint32_t archive_offset,
                       const std::string& own_file_name) {
  StubConfiguration config;
  // The whole block is read, changed and written back, so its other fields keep their bytes;
  // memcpy serves at any alignment.
  std::memcpy(&config, &stub[config_pos], sizeof config);
  put_u32(config.archive_offset, archive_offset);
  copy_name(config.own_file_name, own_file_name);
  std::memcpy(&stub[config_pos], &config, sizeof config);
}

std::optional<size_t> configured_archive(const Bytes& file) {
  // A stub's image never begins with a header.
  if (starts_with_header(file)) return std::nullopt;
  // The stub's own block comes first in its image; a bare stub's points nowhere.
  for (size_t sig : find_signatures(file)) {
    const size_t pos = sig + CONFIGURATION_SIGNATURE_SIZE;
    if (sizeof(StubConfiguration) > file.size() - pos) continue;
    StubConfiguration config;
    std::memcpy(&config, &file[pos], sizeof config);
    const uint32_t offset = get_u32(config.archive_offset);
    // An archive lies behind the block, so a smaller offset, 0 included, passes the search on to
    // the next signature.
    if (offset >= pos + sizeof config) return offset;
  }
  return std::nullopt;
}

bool starts_with_header(const Bytes& file) {
  BytesSource source(file);
  const WalkEvent first = HeaderWalk<BytesSource>(source, 0).next();
  // End counts as well: an empty archive is an end marker alone.
  return first == WalkEvent::Entry || first == WalkEvent::End;
}

std::optional<size_t> locate_archive(const Bytes& file) {
  if (starts_with_header(file)) return 0;
  if (std::optional<size_t> offset = configured_archive(file)) return offset;
  for (size_t pos = 0; pos < file.size(); ++pos) {
    // The marker test comes first to spare a header walk at every other byte.
    if (file[pos] == ENTRY_MARKER && heads_chain(file, pos)) return pos;
  }
  return std::nullopt;
}

}  // namespace tool
