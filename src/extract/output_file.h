// The output file of one member: name, overwrite question, creation, date
// and time, and removal after a failed expansion.
#pragma once

#include <cstdint>

#include "extract/extractor_state.h"
#include "format/archive.h"

// The member whose header the walk has just accepted; the walk goes on where
// it computed, whatever this reads.
void extract_entry(ExtractorState& s, const EntryHeader& header);
