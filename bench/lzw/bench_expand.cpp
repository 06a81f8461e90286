// Expands one member's compressed stream through the stub's member driver
// (see expand_member.h).
//
//   bench_expand METHOD STREAM [OUTPUT]
//   bench_expand --make METHOD INPUT STREAM
//
// METHOD is 3, 8 or 9 (any other the stub expands works too); for 8 the
// stream's first byte is the largest code width. OUTPUT defaults to
// /dev/null. Prints the bytes produced and the CRC. --make writes the member
// stream of METHOD for the bytes of INPUT (method 8 with 13-bit codes).
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../expand_member.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"

namespace {

// stdio rather than iostreams, so that start-up carries no stream set-up
// the stub does not have.
int make_stream(int method, const char* in_path, const char* out_path) {
  FILE* in = std::fopen(in_path, "rb");
  if (!in) {
    std::perror(in_path);
    return 1;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) data.insert(data.end(), chunk, chunk + n);
  std::fclose(in);
  std::vector<uint8_t> stream;
  if (method == 3)
    stream = encode_run_length(data.data(), data.size());
  else if (method == 8 || method == 9)
    stream = encode_lzw(data.data(), data.size(), 13, method == 8);
  else
    return 2;
  FILE* out = std::fopen(out_path, "wb");
  if (!out) {
    std::perror(out_path);
    return 1;
  }
  bool ok = std::fwrite(stream.data(), 1, stream.size(), out) == stream.size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make") == 0) return make_stream(std::atoi(argv[2]), argv[3], argv[4]);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_expand METHOD STREAM [OUTPUT]\n");
    return 2;
  }
  int method = std::atoi(argv[1]);
  int in = ::open(argv[2], O_RDONLY);
  int out = ::open(argc > 3 ? argv[3] : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  return bench::expand_file(static_cast<uint8_t>(method), in, out, stdout);
}
