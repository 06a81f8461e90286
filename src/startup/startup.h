// Start-up, the command line, the memory plan and the main driver.
#pragma once

#include <cstdint>

#include "extract/extractor_state.h"

constexpr uint16_t OWN_BLOCK_PARAGRAPHS = 1024;
constexpr uint16_t BUFFER_RESERVE = 375;   // paragraphs each buffer request leaves to DOS
constexpr uint16_t BUFFER_MINIMUM = 64;    // 1,024 bytes
constexpr uint16_t BUFFER_MAXIMUM = 4064;  // 65,024 bytes: the size in bytes stays 16-bit

// The whole run in the start-up order: environment, command line, own block,
// driver. The entry point has set the record's archive_offset and
// decoder_context; the result is the exit status.
uint8_t run_stub(ExtractorState& s);
// run_stub, then the end of the process with its status.
[[noreturn]] void stub_main(ExtractorState& s);

void parse_command_tail(ExtractorState& s);
void extract_all(ExtractorState& s);
void prescan_archive(ExtractorState& s);

struct BufferBlock {
  uint16_t segment;
  uint16_t size;  // bytes; 0 when there was not enough memory (already reported)
};
BufferBlock allocate_buffer(uint8_t& exit_status, uint16_t divisor);

// The path by which the stub opens its own file, in s.own_path.
const char* locate_own_file(ExtractorState& s);
