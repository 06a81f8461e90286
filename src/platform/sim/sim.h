// A simulated DOS for tests of the stub's core.
//
// Implements every service of platform/dos.h over an in-memory machine: a
// 640 KB arena addressed by segment, a program segment prefix and
// environment block, an in-memory disk of drives, directories and files, a
// scripted keyboard and a captured console. Tests set the machine up through
// the knobs below, run the stub with run_stub() and look at the disk, the
// console and the call counts afterwards. Faults can be injected by call
// number, by file and by byte offset.
//
// Paths given to the knobs use the DOS forms the stub uses: a drive letter
// and colon are optional, '\' and '/' both separate, case does not matter,
// and a relative path is taken against the current directory of its drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace sim {

// ---- The machine ------------------------------------------------------------

// Back to the default machine: DOS 5.0; drive C: only, current, with the
// current directory C:\ and an empty disk; an empty command tail; an
// environment of one string behind which stands the path C:\SFX.EXE; the
// program's own block holding all memory above the prefix, 32,000 paragraphs
// of it free once the block is resized to 1,024; no keys; an empty console;
// all counters at 0 and no faults.
void reset();

constexpr uint16_t ENVIRONMENT_SEGMENT = 0x0100;
constexpr uint16_t PSP_SEGMENT = 0x0200;
constexpr uint32_t ARENA_PARAGRAPHS = 0xA000;  // 640 KB

void set_version(uint8_t major, uint8_t minor = 0);

// The bytes of the tail from byte 0x81 of the prefix, with the CR behind
// them and the length byte at 0x80 (at most 126 bytes).
void set_command_tail(const std::string& tail);

// The environment strings, then (unless program_path is empty, as under
// DOS 2) the count word 1 and the program's full path.
void set_environment(const std::vector<std::string>& strings, const std::string& program_path);
// The raw bytes of the environment block, for layouts the call above cannot
// express.
void set_environment_bytes(const std::string& bytes);

// The memory that stays free after the own block is resized to 1,024
// paragraphs: exactly `paragraphs` in one block behind it.
void set_free_paragraphs(uint16_t paragraphs);

struct MemoryBlock {
  uint16_t segment;
  uint16_t paragraphs;
};
// Blocks handed out by 48h, in the order of their requests.
std::vector<MemoryBlock> allocations();
// The own block (the one at the prefix) and its size now.
uint16_t own_block_paragraphs();
uint32_t free_paragraphs();
uint16_t largest_free_paragraphs();

// Byte access to the arena, as segment:offset.
uint8_t* arena(uint16_t segment, uint16_t offset = 0);

// ---- The disk ---------------------------------------------------------------

constexpr uint8_t READ_ONLY = 0x01;
constexpr uint8_t HIDDEN = 0x02;
constexpr uint8_t SYSTEM = 0x04;
constexpr uint8_t VOLUME_LABEL = 0x08;
constexpr uint8_t DIRECTORY = 0x10;
constexpr uint8_t ARCHIVE = 0x20;

// A drive exists once added (with its root directory); C: always does.
void add_drive(char letter);
// Makes the drive of the path current and the path its current directory.
void set_current_directory(const std::string& path);
// Creates the directory and any missing parents.
void add_directory(const std::string& path);
// Creates or replaces a file (and any missing directories on its path).
void put_file(const std::string& path, const std::string& bytes, uint8_t attributes = 0,
              uint16_t date = 0, uint16_t time = 0);
// A volume label in the root of the drive.
void put_volume_label(char drive, const std::string& label);
void remove(const std::string& path);

struct File {
  std::string bytes;
  uint8_t attributes = 0;
  uint16_t date = 0;
  uint16_t time = 0;
};
bool exists(const std::string& path);  // a file (not a directory) of that path
bool is_directory(const std::string& path);
File file(const std::string& path);    // a missing file fails the calling test loudly
// Every file and directory, as normalised paths (C:\DIR\NAME.EXT), sorted.
std::vector<std::string> listing();
// The normalised form of a path, or "" when its drive does not exist.
std::string normalise(const std::string& path);

// The date and time DOS gives a file written to and closed without an
// explicit time stamp.
void set_clock(uint16_t date, uint16_t time);

// Handles open now, the five standard ones not counted.
uint16_t open_handles();

// ---- Console and keyboard ---------------------------------------------------

// Keys for 01h, taken in order; each is echoed. Once they run out, 01h
// reports dos::NO_KEY.
void queue_keys(const std::string& keys);
std::string console();  // every byte written by 02h or echoed by 01h
void clear_console();

// ---- The disk transfer area ---------------------------------------------------

// At start the disk transfer area is byte 0x80 of the prefix.
dos::FarAddress default_dta();
dos::FarAddress current_dta();
// The area each find-first wrote its result into, in order.
std::vector<dos::FarAddress> find_dtas();

// ---- Counts and faults --------------------------------------------------------

enum class Service : uint8_t {
  Key,          // 01h
  Char,         // 02h
  Version,      // 30h
  Allocate,     // 48h
  Resize,       // 4Ah
  Open,         // 3Dh
  Create,       // 3Ch
  Close,        // 3Eh
  Delete,       // 41h
  Read,         // 3Fh, near and far
  Write,        // 40h
  Seek,         // 42h
  SetDateTime,  // 57h/01h
  GetDta,       // 2Fh
  SetDta,       // 1Ah
  FindFirst,    // 4Eh
  Any,          // every call of a service that can fail (48h, 4Ah, 3Ch to 42h, 57h, 4Eh)
  Count
};

uint32_t calls(Service service);

// The nth call (from 1, counted since reset) of the service fails with the
// DOS error code. Service::Any counts the calls of every service that can
// fail, so a sweep over n = 1 .. calls(Service::Any) fails each in turn.
void fail_call(Service service, uint32_t nth, uint16_t code);
// The services whose calls fail_call has failed so far, in order.
std::vector<Service> injected();

// Faults tied to a file, counted over all handles opened on that path.
// The nth read call on the file fails with the code.
void read_error_at_call(const std::string& path, uint32_t nth, uint16_t code);
// Every read that would deliver byte `offset` of the file fails with the
// code (a bad sector stays bad), the first `times` such reads only if given.
void read_error_at_offset(const std::string& path, uint32_t offset, uint16_t code,
                          uint32_t times = 0xFFFFFFFF);
// The nth read call on the file delivers at most `bytes` bytes.
void short_read_at_call(const std::string& path, uint32_t nth, uint16_t bytes);
// Reads that would deliver byte `offset` of the file and begin before it
// stop short of it, the first `times` such reads only if given.
void short_read_at_offset(const std::string& path, uint32_t offset, uint32_t times = 0xFFFFFFFF);
// Opens and creates of the path fail with the code.
void open_error(const std::string& path, uint16_t code);

// Disk-wide: once `bytes` bytes have been written (from now on), a write
// that would go further fails with the code and writes nothing.
void write_error_after(uint32_t bytes, uint16_t code);
// Disk-wide: the disk holds `bytes` more bytes; a write that would go
// further stores what fits and reports the shorter count.
void disk_full_after(uint32_t bytes);

// Files the stub creates are written beside the file of their name and take
// it only when closed, as on Linux and Windows; off (DOS's in-place create)
// after reset.
void write_beside(bool on);

}  // namespace sim
