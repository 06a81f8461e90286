// Expansion of one member into its output file, with the progress bar.
#pragma once

#include <cstdint>

#include "extract/extractor_state.h"
#include "format/archive.h"

constexpr uint16_t PROGRESS_CELLS = 10;

// 1 when the stream was complete, its CRC matched and all output was
// written to output_handle, with the cursor back on the bar's first cell for
// "Finished. "; 0 after a failure, which has been reported. The entries
// handle stands at the member's first compressed byte.
uint8_t expand_member(ExtractorState& s, const EntryHeader& header, uint16_t output_handle);

// Draws the cells due for produced of total.
void show_progress(uint32_t produced, uint32_t total, uint16_t cells, uint16_t& cells_drawn);
