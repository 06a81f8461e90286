/*
 * Reads the archive's offset and the stub's file name from a block in the program's own image,
 * volatile so that each read loads the stored bytes.
 */
#include "startup/stub_configuration.h"

extern "C" {
__attribute__((used)) volatile ConfigurationBlock sfx86_configuration = BLANK_CONFIGURATION_BLOCK;
}

uint32_t archive_offset() {
  const volatile uint8_t* p = sfx86_configuration.configuration.archive_offset;
  const uint8_t bytes[4] = {p[0], p[1], p[2], p[3]};
  return get_u32(bytes);
}

void copy_own_file_name(char* buffer) {
  for (int i = 0; i < 12; ++i) buffer[i] = sfx86_configuration.configuration.own_file_name[i];
  buffer[12] = 0;
}
