// Method 11 encoder: LZ77 over an 8,192-byte window that starts out as
// spaces, matches of 3 to 255 bytes, one code tree per member for literals,
// the end and match lengths, and the fixed distance code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/lz_huffman_codes.h"

// How hard the encoder looks. Each level finds the matches once, in a binary
// tree of the window, takes the longest match everywhere for first prices,
// then parses the matches for the cheapest bits under the code the previous
// parse gets, and keeps the smallest stream. Data of 256 KB or more first
// has parses of a sample of its 32 KB segments, for prices only.
//   Fast     4 tree nodes per position, the positions inside a match of 16
//            or more not searched; one whole parse;
//   Default  24 nodes per position, every position searched; two sample
//            parses of every eighth segment, one whole parse (short data:
//            three whole parses, until one gains nothing);
//   Best     512 nodes per position; two sample parses of every fourth
//            segment, seven whole ones.
// Data of 128 KB or more is searched and parsed in two halves, on two threads
// while a core is idle (encoders/work_threads.h).
enum class LzHuffmanLevel { Fast, Default, Best };

// The whole member's compressed stream, code table first, end code last.
std::vector<uint8_t> encode_lz_huffman(const uint8_t* data, size_t size);  // Default
std::vector<uint8_t> encode_lz_huffman(const uint8_t* data, size_t size, LzHuffmanLevel level);

namespace lz_huffman_encoding {

constexpr unsigned MAX_LEAVES = lz_huffman_codes::MAX_LEAVES;  // a 629-entry table holds 315 leaves
constexpr unsigned MAX_CODE_LENGTH = 12;  // every code fits the decoder's one-step look-up
constexpr unsigned MIN_MATCH = lz_huffman_codes::MIN_MATCH;
constexpr unsigned MAX_MATCH = lz_huffman_codes::MAX_MATCH;
constexpr unsigned WINDOW = lz_huffman_codes::WINDOW_SIZE;

// The largest distance a match may have after `produced` bytes of output.
unsigned max_distance(size_t produced);
// Plain bits behind the distance code after `produced` bytes of output.
unsigned low_bits(size_t produced);

// Code lengths of at most `limit` bits for the weights that minimise the
// weighted total (package-merge). Symbols of weight 0 get no code; when
// fewer than two have a weight, the lowest-numbered others get weight 1.
std::vector<uint8_t> limited_code_lengths(const std::vector<uint64_t>& weight, unsigned limit);

}  // namespace lz_huffman_encoding
