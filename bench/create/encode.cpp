// bench_encode METHOD[:LEVEL] FILE: encodes FILE with one method (3, 8, 9,
// 10, 11; method 11 with level fast, default or best) and prints the size of
// the stream. Nothing is checked: the tool's own runs do that.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_encode METHOD[:LEVEL] FILE\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  const std::string what = argv[1];
  std::vector<uint8_t> out;
  if (what == "3")
    out = encode_run_length(data.data(), data.size());
  else if (what == "8" || what == "9")
    out = encode_lzw(data.data(), data.size(), 13, what == "8");
  else if (what == "10")
    out = encode_adaptive_lzw(data.data(), data.size());
  else if (what == "11" || what == "11:default")
    out = encode_lz_huffman(data.data(), data.size(), LzHuffmanLevel::Default);
  else if (what == "11:fast")
    out = encode_lz_huffman(data.data(), data.size(), LzHuffmanLevel::Fast);
  else if (what == "11:best")
    out = encode_lz_huffman(data.data(), data.size(), LzHuffmanLevel::Best);
  else {
    std::fprintf(stderr, "unknown method %s\n", argv[1]);
    return 2;
  }
  std::printf("%zu\n", out.size());
  return 0;
}
