// The configuration block inside the stub's own image. The tool that
// appends an archive finds it by its signature and writes archive_offset and
// own_file_name; the stub only reads them and sets environment_segment at
// every start.
#pragma once

#include <cstdint>

#include "format/archive.h"

constexpr uint16_t CONFIGURATION_SIGNATURE_SIZE = 8;

struct StubConfiguration {
  uint8_t environment_segment[2];  // 0 in the file
  uint8_t archive_offset[4];       // of the first entry header: the bare stub's length
  char own_file_name[NAME_FIELD_SIZE];  // 8.3, NUL-padded
};
static_assert(sizeof(StubConfiguration) == 19, "three fields without gaps");

struct ConfigurationBlock {
  uint8_t signature[CONFIGURATION_SIGNATURE_SIZE];
  StubConfiguration configuration;
};
static_assert(sizeof(ConfigurationBlock) == CONFIGURATION_SIGNATURE_SIZE + 19, "no gaps");

// The block as the stub's image holds it before an archive is appended: the
// signature, by which the tools find it, and every field 0.
inline constexpr ConfigurationBlock BLANK_CONFIGURATION_BLOCK = {{'S', 'F', 'X', '8', '6', 'C', 'F', 'G'}, {}};
inline constexpr const uint8_t (&CONFIGURATION_SIGNATURE)[CONFIGURATION_SIGNATURE_SIZE] =
    BLANK_CONFIGURATION_BLOCK.signature;
