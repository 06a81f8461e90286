// The decoder workspace of the 16-bit build.
//
// Decoders address their workspace as near data (DS) while FS and GS hold
// the input and output blocks, so the workspace lies in the program's own
// data segment instead of a block of its own from DOS.
#pragma once

#include <cstdint>

namespace dos16 {
// 2,514 paragraphs, the most any decoder needs; the driver checks it.
constexpr uint16_t WORKSPACE_BYTES = 40224;
uint8_t* decoder_workspace();
}  // namespace dos16
