// Entry headers: the 29 bytes in front of every member, and the walk that
// finds the next believable header after damage.
#pragma once

#include <cstdint>

#include "format/archive.h"

enum class HeaderReadResult : uint8_t { Entry, End, Error };

// Reads the header at the current position of entries_handle into the
// archive reader's state, resynchronising after damage. After Entry the handle
// stands at the member's first compressed byte.
HeaderReadResult read_entry_header();
bool validate_entry_header();
void clear_entry_header();
