// The code page 437 screen: every byte's glyph as UTF-8.
#pragma once

#include <cstdint>

// UTF-8 text of the glyph of byte b (NUL-terminated, at most 3 bytes).
const char* cp437_glyph(uint8_t b);
