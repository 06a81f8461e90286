// The output file of one member: name, overwrite question, creation, date
// and time, and removal after a failed expansion.
#pragma once

#include <cstdint>

// Room for any target prefix the command line can give, a stored name and NUL.
constexpr uint16_t OUTPUT_PATH_SIZE = 144;

// The command line's /W: 1 replaces existing files without asking.
extern uint8_t overwrite_all;

void extract_entry(const char* prefix);
