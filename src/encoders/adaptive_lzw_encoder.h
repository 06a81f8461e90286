#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Method 10 stream of data.
std::vector<uint8_t> encode_adaptive_lzw(const uint8_t* data, size_t size);
