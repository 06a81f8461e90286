// LZW code streams as the methods 8 and 9 decoder reads them: codes of 9 to
// max_width bits, least significant bit first, in groups of as many bytes as
// the width has bits; the rest of a group is skipped at a width change and
// after a clear code; a clear code (256) once the table is full and the
// compression ratio falls. With the three bytes 1F 9D (0x80 | max_width) in
// front, the stream is what block-mode compress writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// With run_length_stage (method 8) the data is run-length encoded first and
// the result begins with the byte max_width; otherwise (method 9: max_width
// 13) it is the bare code stream. max_width is 9 to 13. Gives up, returning
// nothing, once the result is sure to be longer than limit bytes.
std::vector<uint8_t> encode_lzw(const uint8_t* data, size_t size, unsigned max_width,
                                bool run_length_stage,
                                size_t limit = std::numeric_limits<size_t>::max());
