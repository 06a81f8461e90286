// Reading and writing archives and self-extracting files: entry headers, the
// end marker, the stub's configuration block, and files written in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

using Bytes = std::vector<uint8_t>;

// A failure that ends the command; what() is the message after "sfx86: ".
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr size_t HEADER_SIZE = 29;
constexpr uint8_t ENTRY_MARKER = 0x1A;
constexpr uint8_t LAST_METHOD = 11;
constexpr size_t NAME_FIELD = 13;
// The upper half of expanded_size may not pass 0x01CA.
constexpr uint32_t MAX_EXPANDED_SIZE = 0x01CAFFFF;
static_assert(MAX_EXPANDED_SIZE == 30081023, "largest member");

constexpr char CONFIG_SIGNATURE[] = "SFX86CFG";
constexpr size_t SIGNATURE_SIZE = 8;
// environment_segment u16, archive_offset u32, own_file_name[13].
constexpr size_t CONFIG_SIZE = 19;

struct EntryHeader {
  uint8_t method = 0;
  std::string name;  // up to the first NUL of the 13-byte field
  uint32_t compressed_size = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint16_t crc16 = 0;
  uint32_t expanded_size = 0;
};

// The 29 bytes of a member header.
void append_header(Bytes& out, const EntryHeader& header);
EntryHeader parse_header(const uint8_t* bytes);

// The stub's own test of 29 bytes at file[pos]: marker, method at most 11,
// and for a member a compressed size below 2^31 and an expanded size within
// bounds. An end marker needs only its two bytes; for anything else bytes
// past the end of the file count as 0xFF, which fails the test.
bool passes_header_test(const Bytes& file, size_t pos);

// A stricter test for finding headers among other bytes: a member header
// that passes the stub's test, lies wholly inside the file and has a
// printable, NUL-terminated name.
bool is_plausible_member(const Bytes& file, size_t pos);

bool is_end_marker(const Bytes& file, size_t pos);

// DOS packed date and time of a host time stamp in local time, clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void dos_date_time(std::time_t when, uint16_t& date, uint16_t& time);
std::string format_dos_date(uint16_t date);  // YYYY-MM-DD
std::string format_dos_time(uint16_t time);  // HH:MM:SS

uint16_t crc16_of(const uint8_t* data, size_t size);

// Positions of every "SFX86CFG" in file.
std::vector<size_t> find_signatures(const Bytes& file);

// The one configuration block of a stub: where its 19 bytes begin. Throws
// when the stub has none or more than one (stub_name is for the message).
size_t locate_stub_config(const Bytes& stub, const std::string& stub_name);

// Writes archive_offset and own_file_name (NUL-padded) into the block at
// config_pos; environment_segment is left as it stands.
void write_stub_config(Bytes& stub, size_t config_pos, uint32_t archive_offset,
                       const std::string& own_file_name);

// Where the first entry header of an archive lies in file: behind a stub
// whose configuration points at it, at byte 0 of a bare archive, or the
// first header found by scanning that heads a chain of headers up to an end
// marker.
std::optional<size_t> locate_archive(const Bytes& file);

struct Member {
  size_t offset = 0;  // of the header
  EntryHeader header;
};

struct ArchiveWalk {
  std::vector<Member> members;
  std::vector<std::string> damage;  // one line per problem found
  std::optional<size_t> end_offset;  // of the end marker, when reached
};

// Walks the headers from offset to the end marker. A bad header is reported
// and the walk goes on at the next plausible header behind it; a member cut
// short by the end of the file ends the walk.
ArchiveWalk walk_archive(const Bytes& file, size_t offset);

Bytes read_file(const std::string& path);

// A file written under a temporary name in the target's directory and
// renamed over the target by commit(); dropped if commit() is never reached.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(const uint8_t* data, size_t size);
  void write(const Bytes& data) { write(data.data(), data.size()); }
  // mode is reduced by the umask.
  void commit(unsigned mode);

 private:
  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
};

}  // namespace tool
