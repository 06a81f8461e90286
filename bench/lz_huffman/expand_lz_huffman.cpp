// bench_expand_lz_huffman: the method-11 decoder driven the way the stub drives it.
//
//   bench_expand_lz_huffman expand FILE     expand a method-11 stream to stdout; CRC-16 to stderr
//   bench_expand_lz_huffman core FILE       the same with the portable core alone
//   bench_make_lz_huffman encode IN OUT     write IN's method-11 stream to OUT
//   bench_make_lz_huffman corpus DIR        write the benchmark corpus into DIR
//
// Both are built from this file. bench_expand_lz_huffman has only `expand` and
// links what the stub links, so that its start-up costs what the stub's
// does (the encoder would bring in libm).
//
// `expand` runs the stub's member driver (see expand_member.h).
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../expand_member.h"
#if !defined(LZH_EXPAND_ONLY)
#include "corpus.h"
#include "encoders/lz_huffman_encoder.h"
#endif

namespace {

int expand(const char* path, bool fast_paths) {
  int in = ::open(path, O_RDONLY);
  if (in < 0) {
    std::perror(path);
    return 2;
  }
  return bench::expand_file(LzHuffman, in, 1, stderr, fast_paths);
}

#if !defined(LZH_EXPAND_ONLY)
int encode(const char* from, const char* to) {
  lz_huffman_bench::Bytes data = lz_huffman_bench::read_file(from);
  std::vector<uint8_t> s = encode_lz_huffman(data.data(), data.size());
  FILE* f = std::fopen(to, "wb");
  if (!f || std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fclose(f) != 0) {
    std::perror(to);
    return 2;
  }
  return 0;
}

int corpus(const std::string& dir) {
  for (const auto& [name, data] : lz_huffman_bench::corpus()) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
      std::perror(path.c_str());
      return 2;
    }
    std::printf("%s\n", name.c_str());
  }
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "expand" || mode == "core") && argc == 3) return expand(argv[2], mode == "expand");
#if defined(LZH_EXPAND_ONLY)
  std::fprintf(stderr, "usage: bench_expand_lz_huffman expand|core FILE\n");
#else
  if (mode == "encode" && argc == 4) return encode(argv[2], argv[3]);
  if (mode == "corpus" && argc == 3) return corpus(argv[2]);
  std::fprintf(stderr, "usage: bench_make_lz_huffman expand|core FILE | encode IN OUT | corpus DIR\n");
#endif
  return 2;
}
