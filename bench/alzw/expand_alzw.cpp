// Method-10 driver for the comparison script.
//
//   bench_expand_alzw encode IN OUT   compress IN; prints the sizes, MB/s of
//                                     processor time and the replacements
//   bench_expand_alzw expand IN       expand IN to stdout the way the stub's
//                                     pipeline does, and print the CRC-16
//
// Expansion reads 65,024-byte chunks, offers rooms of at most 4,096 bytes in
// a 65,024-byte output buffer, updates the CRC after every call and writes
// the buffer out whenever 500 bytes or less of it are free.
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "decoders/adaptive_lzw.h"
#include "decoders/host_claim.h"
#include "encoders/adaptive_lzw_encoder.h"
#include "extract/crc16.h"
#include "platform/host/pages.h"

namespace {

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_all(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

int expand(const char* path) {
  constexpr uint16_t BUFFER = 65024;
  FILE* in = std::fopen(path, "rb");
  if (!in) return 2;
  static uint8_t input[BUFFER], output[BUFFER];
  static uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
  // As in the stub: these blocks, and a decoder cache when first claimed,
  // have their pages readied at once.
  host_claim::ready_pages = host_pages::ready;
  host_pages::ready(input, sizeof input);
  host_pages::ready(output, sizeof output);
  host_pages::ready(workspace, sizeof workspace);
  AdaptiveLzwDecoder::reset(workspace);
  uint16_t crc = 0, have = 0, pos = 0, used = 0, final = 0;
  uint64_t total = 0;
  for (;;) {
    if (pos == have && !final) {
      have = static_cast<uint16_t>(std::fread(input, 1, BUFFER, in));
      pos = 0;
      final = (have < BUFFER) ? 1 : 0;  // a short read ends the member
    }
    uint16_t avail = static_cast<uint16_t>(have - pos);
    uint16_t room = static_cast<uint16_t>(BUFFER - used);
    if (room > MAX_ROOM) room = MAX_ROOM;
    uint8_t done = AdaptiveLzwDecoder::expand(input + pos, avail, output + used, room, workspace, final);
    crc = crc16_update(crc, room, output + used);
    pos = static_cast<uint16_t>(pos + avail);
    used = static_cast<uint16_t>(used + room);
    total += room;
    if (BUFFER - used <= FLUSH_THRESHOLD || done == 1) {
      write_all(1, output, used);
      used = 0;
    }
    if (done == 1) break;
  }
  std::fclose(in);
  std::fprintf(stderr, "%llu bytes, CRC-16 %04X\n", static_cast<unsigned long long>(total), crc);
  return 0;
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
