// The configuration block inside the stub's own image. The tool that appends
// an archive finds it by its signature and writes archive_offset and
// own_file_name; the stub only reads them.
#pragma once

#include <cstdint>

constexpr uint8_t CONFIGURATION_SIGNATURE[8] = {'S', 'F', 'X', '8', '6', 'C', 'F', 'G'};

struct StubConfiguration {
  uint8_t environment_segment[2];
  uint8_t archive_offset[4];
  char own_file_name[13];
};
static_assert(sizeof(StubConfiguration) == 19, "three fields without gaps");

struct ConfigurationBlock {
  uint8_t signature[8];
  StubConfiguration configuration;
};

extern "C" volatile ConfigurationBlock sfx86_configuration;

uint16_t environment_segment();
void set_environment_segment(uint16_t segment);
uint32_t archive_offset();
// Copies own_file_name (NUL-terminated within its field) into buffer[13].
void copy_own_file_name(char* buffer);
