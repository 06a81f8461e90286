// The conventional memory that the host platforms (Linux, Windows) simulate
// for the stub: 640 KB addressed by segment, the environment block and the
// program segment prefix where DOS would put them, and DOS's first-fit
// memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arena {

constexpr uint32_t PARAGRAPHS = 40960;  // 640 KB
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x0100;
constexpr uint16_t PSP_SEGMENT = 0x0A00;
constexpr uint16_t END = 0xA000;

extern uint8_t memory[PARAGRAPHS * 16];

inline uint8_t* at(uint16_t segment) { return memory + segment * 16u; }

// The environment block as DOS 3 and later leave it: `strings` (each
// NUL-terminated, the last one empty, `strings_size` bytes in all), a count
// word of 1 and the program's full path; then the program segment prefix
// with the command tail (at most 126 bytes) and the program's own block
// holding all memory, as DOS loads a program. False when the path does not
// fit the environment's room.
bool build_process(const char* strings, size_t strings_size, const char* own_path, const char* tail,
                   size_t tail_length);

// First fit, as DOS allocates. False with the largest free block when no
// block is large enough.
bool allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest_free);

// False when the block would run into the next one (not enough memory),
// or when `segment` starts no block (invalid_block set).
bool resize(uint16_t segment, uint16_t paragraphs, bool& invalid_block);

}  // namespace arena
