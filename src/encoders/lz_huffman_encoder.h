#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Method 11 stream of data.
std::vector<uint8_t> encode_lz_huffman(const uint8_t* data, size_t size);
