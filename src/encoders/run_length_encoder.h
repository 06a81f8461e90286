#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Method 3 stream of data.
std::vector<uint8_t> encode_run_length(const uint8_t* data, size_t size);
