// The configuration block inside the stub's own image. The tool that appends
// an archive finds it by its signature and writes archive_offset and
// own_file_name; the stub only reads them.
#pragma once

#include <cstdint>

#include "format/stub_configuration.h"

extern "C" volatile ConfigurationBlock sfx86_configuration;

uint32_t archive_offset();
// Copies own_file_name (NUL-terminated within its field) into buffer[13].
void copy_own_file_name(char* buffer);
