// Method-10 driver for the comparison script.
//
//   bench_expand_adaptive_lzw encode IN OUT   compress IN; prints the sizes, MB/s of
//                                     processor time and the replacements
//   bench_expand_adaptive_lzw expand IN       expand IN to stdout through the stub's
//                                     member driver (see expand_member.h), and
//                                     print the CRC-16 to stderr
#include <fcntl.h>

#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "../expand_member.h"
#include "encoders/adaptive_lzw_encoder.h"

namespace {

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

int expand(const char* path) {
  int in = ::open(path, O_RDONLY);
  if (in < 0) return 2;
  return bench::expand_file(AdaptiveLzw, in, 1, stderr);
}

int encode(const char* in_path, const char* out_path) {
  std::vector<uint8_t> data = read_file(in_path);
  // Processor time, so that a busy machine does not count against it.
  std::clock_t t0 = std::clock();
  AdaptiveLzwStats stats;
  std::vector<uint8_t> packed = encode_adaptive_lzw(data.data(), data.size(), &stats);
  double s = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
  std::ofstream(out_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  std::printf("%zu %zu %.1f %llu\n", data.size(), packed.size(), data.size() / s / 1e6,
              static_cast<unsigned long long>(stats.replacements));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && !std::strcmp(argv[1], "expand")) return expand(argv[2]);
  if (argc == 4 && !std::strcmp(argv[1], "encode")) return encode(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s encode IN OUT | expand IN\n", argv[0]);
  return 2;
}
