#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Method 8 (run_length_stage true: the byte max_width, then the codes of the
// run-length-encoded data) or method 9 (max_width 13, false: the codes alone).
std::vector<uint8_t> encode_lzw(const uint8_t* data, size_t size, unsigned max_width,
                                bool run_length_stage);
