// Method 11 encoder: LZ77 over an 8,192-byte window that starts out as
// spaces, matches of 3 to 255 bytes, one code tree per member for literals,
// the end and match lengths, and the fixed distance code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The whole member's compressed stream, code table first, end code last.
std::vector<uint8_t> encode_lz_huffman(const uint8_t* data, size_t size);

namespace lz_huffman_encoding {

constexpr unsigned MAX_LEAVES = 315;      // a 629-entry table holds a tree of 315 leaves
constexpr unsigned MAX_CODE_LENGTH = 12;  // every code fits the decoder's one-step look-up
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned MAX_MATCH = 255;
constexpr unsigned WINDOW = 8192;

// The largest distance a match may have after `produced` bytes of output.
unsigned max_distance(size_t produced);
// Plain bits behind the distance code after `produced` bytes of output.
unsigned low_bits(size_t produced);

}  // namespace lz_huffman_encoding
