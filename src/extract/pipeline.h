// Expansion of one member into its output file, with the progress bar.
#pragma once

#include <cstdint>

constexpr uint16_t PROGRESS_CELLS = 10;

// 1 when the stream was complete, its CRC matched and all output was
// written; 0 after a failure, which has been reported.
uint8_t expand_member();

// Draws the cells due for produced of total.
void show_progress(uint32_t produced, uint32_t total, uint16_t cells, uint16_t& cells_drawn);
