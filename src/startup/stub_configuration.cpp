#include "startup/stub_configuration.h"

extern "C" {
__attribute__((used)) volatile ConfigurationBlock sfx86_configuration = {
    {'S', 'F', 'X', '8', '6', 'C', 'F', 'G'}, {{0, 0}, {0, 0, 0, 0}, {0}}};
}

uint16_t environment_segment() {
  const volatile uint8_t* p = sfx86_configuration.configuration.environment_segment;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void set_environment_segment(uint16_t segment) {
  sfx86_configuration.configuration.environment_segment[0] = static_cast<uint8_t>(segment);
  sfx86_configuration.configuration.environment_segment[1] = static_cast<uint8_t>(segment >> 8);
}

uint32_t archive_offset() {
  const volatile uint8_t* p = sfx86_configuration.configuration.archive_offset;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void copy_own_file_name(char* buffer) {
  for (int i = 0; i < 12; ++i) buffer[i] = sfx86_configuration.configuration.own_file_name[i];
  buffer[12] = 0;
}
