// Method 3 streams: the bytes as they are, runs written as X 0x90 n and a
// literal 0x90 as 0x90 0x00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Gives up, returning nothing, once the stream is sure to be longer than
// limit bytes.
std::vector<uint8_t> encode_run_length(const uint8_t* data, size_t size,
                                       size_t limit = std::numeric_limits<size_t>::max());
