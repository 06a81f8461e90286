#include "tool/archive_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "extract/crc16.h"

namespace tool {
namespace {

void put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }

std::string errno_text() { return std::strerror(errno); }

// The header's bytes at pos, those past the end of the file as 0xFF.
void header_bytes(const Bytes& file, size_t pos, uint8_t (&h)[HEADER_SIZE]) {
  std::fill(std::begin(h), std::end(h), 0xFF);
  for (size_t i = 0; i < HEADER_SIZE && pos + i < file.size(); ++i) h[i] = file[pos + i];
}

// A chain of plausible member headers from pos that ends in an end marker.
bool heads_chain(const Bytes& file, size_t pos) {
  if (!is_plausible_member(file, pos)) return false;
  for (;;) {
    if (is_end_marker(file, pos)) return true;
    if (!is_plausible_member(file, pos)) return false;
    uint64_t next = pos + HEADER_SIZE + uint64_t{get32(&file[pos + 15])};
    if (next > file.size()) return false;
    pos = static_cast<size_t>(next);
  }
}

}  // namespace

void append_header(Bytes& out, const EntryHeader& header) {
  out.push_back(ENTRY_MARKER);
  out.push_back(header.method);
  for (size_t i = 0; i < NAME_FIELD; ++i)
    out.push_back(i < header.name.size() && i < NAME_FIELD - 1
                      ? static_cast<uint8_t>(header.name[i])
                      : 0);
  put32(out, header.compressed_size);
  put16(out, header.date);
  put16(out, header.time);
  put16(out, header.crc16);
  put32(out, header.expanded_size);
}

EntryHeader parse_header(const uint8_t* bytes) {
  EntryHeader h;
  h.method = bytes[1];
  const char* name = reinterpret_cast<const char*>(bytes + 2);
  h.name.assign(name, strnlen(name, NAME_FIELD));
  h.compressed_size = get32(bytes + 15);
  h.date = get16(bytes + 19);
  h.time = get16(bytes + 21);
  h.crc16 = get16(bytes + 23);
  h.expanded_size = get32(bytes + 25);
  return h;
}

bool passes_header_test(const Bytes& file, size_t pos) {
  if (pos >= file.size()) return false;
  uint8_t h[HEADER_SIZE];
  header_bytes(file, pos, h);
  if (h[0] != ENTRY_MARKER || h[1] > LAST_METHOD) return false;
  if (h[1] == 0) return true;
  if (h[18] & 0x80) return false;
  return get16(h + 27) <= (MAX_EXPANDED_SIZE >> 16);
}

bool is_end_marker(const Bytes& file, size_t pos) {
  return pos + 2 <= file.size() && file[pos] == ENTRY_MARKER && file[pos + 1] == 0;
}

bool is_plausible_member(const Bytes& file, size_t pos) {
  if (pos + HEADER_SIZE > file.size() || !passes_header_test(file, pos) || file[pos + 1] == 0)
    return false;
  const uint8_t* name = &file[pos + 2];
  if (name[0] == 0) return false;
  for (size_t i = 0; i < NAME_FIELD; ++i) {
    if (name[i] == 0) return true;
    if (name[i] < 0x21 || name[i] > 0x7E) return false;
  }
  return false;
}

void dos_date_time(std::time_t when, uint16_t& date, uint16_t& time) {
  std::tm t{};
  if (!localtime_r(&when, &t) || t.tm_year < 80) {
    date = (1 << 5) | 1;  // 1980-01-01
    time = 0;
    return;
  }
  if (t.tm_year > 207) {
    date = (127 << 9) | (12 << 5) | 31;  // 2107-12-31 23:59:58
    time = (23 << 11) | (59 << 5) | 29;
    return;
  }
  int sec = std::min(t.tm_sec, 59);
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
    it = std::search(it, file.end(), CONFIG_SIGNATURE, CONFIG_SIGNATURE + SIGNATURE_SIZE);
    if (it == file.end()) return found;
    found.push_back(static_cast<size_t>(it - file.begin()));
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
  size_t pos = found[0] + SIGNATURE_SIZE;
  if (pos + CONFIG_SIZE > stub.size())
    throw ToolError(stub_name + ": the configuration block is cut short");
  return pos;
}

void write_stub_config(Bytes& stub, size_t config_pos, uint32_t archive_offset,
                       const std::string& own_file_name) {
  Bytes tail;
  put32(tail, archive_offset);
  for (size_t i = 0; i < NAME_FIELD; ++i)
    tail.push_back(i < own_file_name.size() && i < NAME_FIELD - 1
                       ? static_cast<uint8_t>(own_file_name[i])
                       : 0);
  std::copy(tail.begin(), tail.end(), stub.begin() + static_cast<std::ptrdiff_t>(config_pos + 2));
}

std::optional<size_t> locate_archive(const Bytes& file) {
  for (size_t sig : find_signatures(file)) {
    size_t pos = sig + SIGNATURE_SIZE;
    if (pos + CONFIG_SIZE > file.size()) continue;
    uint32_t offset = get32(&file[pos + 2]);
    if (offset != 0 && passes_header_test(file, offset)) return offset;
  }
  if (passes_header_test(file, 0)) return 0;
  for (size_t pos = 0; pos < file.size(); ++pos) {
    if (file[pos] == ENTRY_MARKER && heads_chain(file, pos)) return pos;
  }
  return std::nullopt;
}

ArchiveWalk walk_archive(const Bytes& file, size_t offset) {
  ArchiveWalk walk;
  size_t pos = offset;
  for (;;) {
    if (is_end_marker(file, pos)) {
      walk.end_offset = pos;
      return walk;
    }
    if (pos < file.size() && passes_header_test(file, pos) && pos + HEADER_SIZE <= file.size()) {
      Member m{pos, parse_header(&file[pos])};
      walk.members.push_back(m);
      uint64_t next = pos + HEADER_SIZE + uint64_t{m.header.compressed_size};
      if (next > file.size()) {
        walk.damage.push_back(m.header.name + ": cut short, " +
                              std::to_string(file.size() - pos - HEADER_SIZE) + " of " +
                              std::to_string(m.header.compressed_size) +
                              " compressed bytes present");
        return walk;
      }
      pos = static_cast<size_t>(next);
      continue;
    }
    if (pos >= file.size()) {
      walk.damage.push_back("the archive ends without an end marker");
      return walk;
    }
    // Damage: go on at the next member header that looks real, or at an end
    // marker that closes the file or is followed by extended records.
    size_t bad = pos;
    std::optional<size_t> found;
    for (size_t q = bad + 1; q < file.size() && !found; ++q) {
      if (file[q] != ENTRY_MARKER) continue;
      if (is_plausible_member(file, q) ||
          (is_end_marker(file, q) && (q + 2 == file.size() || file[q + 2] == 0xFE)))
        found = q;
    }
    std::string where = "bad entry header at offset " + std::to_string(bad);
    if (!found) {
      walk.damage.push_back(where + "; no further header found");
      return walk;
    }
    walk.damage.push_back(where + "; skipped " + std::to_string(*found - bad) + " bytes");
    pos = *found;
  }
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(path + ": " + errno_text());
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError(path + ": read error");
  return data;
}

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<char> templ(dir.begin(), dir.end());
  std::string tail = "." + name + ".XXXXXX";
  templ.insert(templ.end(), tail.begin(), tail.end());
  templ.push_back('\0');
  fd_ = mkstemp(templ.data());
  if (fd_ < 0) throw ToolError(path + ": cannot create: " + errno_text());
  temp_path_ = templ.data();
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
}

void AtomicFile::write(const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ToolError(path_ + ": write error: " + errno_text());
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void AtomicFile::commit(unsigned mode) {
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd_, static_cast<mode_t>(mode) & ~mask) != 0 || fsync(fd_) != 0)
    throw ToolError(path_ + ": " + errno_text());
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw ToolError(path_ + ": write error: " + errno_text());
  if (rename(temp_path_.c_str(), path_.c_str()) != 0)
    throw ToolError(path_ + ": cannot write: " + errno_text());
  temp_path_.clear();
}

}  // namespace tool
