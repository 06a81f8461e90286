// The DOS services the stub uses, with INT 21h semantics.
//
// Every function stands for one service. Handles are 16-bit, failures carry
// DOS error codes, memory comes in paragraphs named by segment, and file
// dates and times are the packed DOS forms. Exactly one implementation is
// linked: the host (POSIX), the simulated DOS used by tests, or real DOS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/far.h"

namespace dos {

using Handle = uint16_t;
constexpr Handle INVALID_HANDLE = 0xFFFF;

// DOS error codes the stub can meet.
constexpr uint16_t ERROR_INVALID_FUNCTION = 1;
constexpr uint16_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint16_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint16_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint16_t ERROR_ACCESS_DENIED = 5;
constexpr uint16_t ERROR_INVALID_HANDLE = 6;
constexpr uint16_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint16_t ERROR_INVALID_DRIVE = 15;
constexpr uint16_t ERROR_NO_MORE_FILES = 18;
constexpr uint16_t ERROR_READ_FAULT = 30;
// The stub's own code for a write that stored fewer bytes than it was given:
// the disk is full.
constexpr uint16_t ERROR_WRITE_SHORT = 101;

// The outcome of a service: carry clear (ok) with AX in value, or carry set
// with the DOS error code in value.
struct Result {
  bool ok;
  uint16_t value;
};

#if defined(SFX_DOS16)
using FarAddress = uint32_t;  // segment:offset
#else
using FarAddress = uintptr_t;
#endif

// 01h: one key, echoed. NO_KEY when no key can ever come (input has ended).
constexpr uint16_t NO_KEY = 0xFFFF;
uint16_t read_key_with_echo();

// 02h: one byte to the console.
void write_char(uint8_t c);

// 30h: major version in the low byte, minor in the high byte.
uint16_t get_version();

// 48h: on failure value is the error code and largest_free the size of the
// largest free block in paragraphs.
Result allocate_memory(uint16_t paragraphs, uint16_t& largest_free);

// 4Ah: resize the block at segment.
Result resize_memory(uint16_t segment, uint16_t paragraphs);

// 3Dh, 3Ch, 3Eh, 41h.
//
// DOS creates a file in place: an existing file of that name is truncated
// at once. On Linux and Windows a file made by create_file is written beside
// the one it replaces and takes its name only when closed; until then a file
// of that name stays as it was, and a run that ends early leaves nothing
// behind. So close_file may fail where DOS's cannot: the name could not be
// taken.
Result open_file(const char* path, uint8_t access_mode);
Result create_file(const char* path, uint16_t attributes);
Result close_file(Handle handle);
Result delete_file(const char* path);
// A file made by create_file that is not to be kept: closed and deleted
// (3Eh, 41h) on DOS; on Linux and Windows only what was written goes, and a
// file of that name stays as it was.
#if defined(SFX_DOS16)
__attribute__((always_inline)) inline void discard_file(Handle handle, const char* path) {
  close_file(handle);
  delete_file(path);
}
#else
void discard_file(Handle handle, const char* path);
#endif

// 3Fh into near memory, and into a far block from its first byte. value is
// the number of bytes read.
Result read_file(Handle handle, void* buffer, uint16_t count);
Result read_file_far(Handle handle, uint16_t segment, uint16_t count);

// 40h from a far block's first byte. value is the number of bytes written;
// fewer than count with ok set means the disk is full.
Result write_file_far(Handle handle, uint16_t segment, uint16_t count);

// 42h: origin 0 start, 1 current, 2 end. position gets the new offset.
constexpr uint8_t SEEK_FROM_START = 0;
constexpr uint8_t SEEK_FROM_CURRENT = 1;
constexpr uint8_t SEEK_FROM_END = 2;
Result seek_file(Handle handle, uint8_t origin, uint32_t offset, uint32_t& position);

// 57h subfunction 01h.
Result set_file_date_time(Handle handle, uint16_t time, uint16_t date);

// 2Fh, 1Ah and 4Eh. The disk transfer area must hold 43 bytes.
FarAddress get_disk_transfer_address();
void set_disk_transfer_address(FarAddress address);
FarAddress near_address(void* area);
Result find_first(const char* path, uint16_t attributes);

// The program segment prefix and any far byte (the environment block).
uint16_t psp_segment();
uint8_t peek_byte(uint16_t segment, uint16_t offset);

// Far blocks as the decoders see them: input through one segment register,
// output through the other. The pointer addresses offset 0 of the block.
const uint8_t SFX_IN* far_input(uint16_t segment);
uint8_t SFX_OUT* far_output(uint16_t segment);

// The decoder workspace, addressed as near data.
uint8_t* near_block(uint16_t segment);

// 4Ch.
[[noreturn]] void exit_process(uint8_t code);

}  // namespace dos
