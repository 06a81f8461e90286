// Start-up, the command line, the memory plan and the main driver.
#pragma once

#include <cstdint>

constexpr uint16_t OWN_BLOCK_PARAGRAPHS = 1024;
constexpr uint16_t BUFFER_RESERVE = 375;   // paragraphs each buffer request leaves to DOS
constexpr uint16_t BUFFER_MINIMUM = 64;    // 1,024 bytes
constexpr uint16_t BUFFER_MAXIMUM = 4064;  // 65,024 bytes: the size in bytes stays 16-bit

#if defined(SFX_DOS16)
constexpr uint16_t OWN_PATH_SIZE = 160;
#else
constexpr uint16_t OWN_PATH_SIZE = 4200;
#endif

// The command line's target directory: empty, or ending in a backslash or
// a colon, so that a member's name can follow it at once.
constexpr uint16_t TARGET_PREFIX_SIZE = 130;  // any path token of the tail, its separator and NUL
extern char target_prefix[TARGET_PREFIX_SIZE];

// The whole run: start-up order, driver, and the exit status it ends with.
uint8_t run_stub();
[[noreturn]] void stub_main();

void parse_command_tail();
void extract_all(const char* prefix);
void prescan_archive();

struct BufferBlock {
  uint16_t segment;
  uint16_t size;  // bytes; 0 when there was not enough memory (already reported)
};
BufferBlock allocate_buffer(uint16_t divisor);

// The path by which the stub opens its own file.
const char* locate_own_file();
