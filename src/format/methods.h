// Compression methods: the method byte of an entry header.
//
// Each method has one name, used by the code (the enum), the benchmarks and
// the tool's output (method_name): Stored is "stored", RunLength
// "run-length", LzwRle "lzw-rle", Lzw13 "lzw-13", AdaptiveLzw "adaptive-lzw"
// and LzHuffman "lz-huffman".
#pragma once

#include <cstdint>

enum CompressionMethod : uint8_t {
  END_OF_ARCHIVE_METHOD = 0,
  Stored = 2,
  RunLength = 3,
  LzwRle = 8,       // LZW, widths up to the stream's first byte, then a run-length stage
  Lzw13 = 9,        // LZW, widths up to 13
  AdaptiveLzw = 10, // LZW with a dictionary that replaces its least used phrases, then run-length
  LzHuffman = 11,   // LZ77 in an 8 KB window, literals and lengths Huffman-coded
};

// Headers carry methods 1 to HIGHEST_METHOD; the others above are damage.
constexpr uint8_t HIGHEST_METHOD = 11;

// The widest code a method-8 stream may announce in its first byte.
constexpr uint8_t LARGEST_METHOD8_WIDTH = 13;

// The escape byte of every run-length stage (methods 3, 8 and 10), and the
// largest count byte behind it: a count n repeats the last literal n - 1
// more times, and 0x90 0x00 stands for one 0x90.
constexpr uint8_t RLE_ESCAPE = 0x90;
constexpr uint8_t RLE_MAX_COUNT = 255;

// True for the methods the stub expands: 2, 3 and 8 to 11. Methods 1 and
// 4 to 7 pass the header test but are reported as not supported.
constexpr bool method_supported(uint8_t method) {
  return method == Stored || method == RunLength || (method >= LzwRle && method <= LzHuffman);
}

// The method's one name, or nullptr for a method the stub does not expand.
constexpr const char* method_name(uint8_t method) {
  switch (method) {
    case Stored: return "stored";
    case RunLength: return "run-length";
    case LzwRle: return "lzw-rle";
    case Lzw13: return "lzw-13";
    case AdaptiveLzw: return "adaptive-lzw";
    case LzHuffman: return "lz-huffman";
    default: return nullptr;
  }
}
