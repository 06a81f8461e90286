// bench_expand_lzh: the method-11 decoder driven the way the stub drives it.
//
//   bench_expand_lzh expand FILE     expand a method-11 stream to stdout; CRC-16 to stderr
//   bench_make_lzh encode IN OUT     write IN's method-11 stream to OUT
//   bench_make_lzh corpus DIR        write the benchmark corpus into DIR
//
// Both are built from this file. bench_expand_lzh has only `expand` and
// links what the stub links, so that its start-up costs what the stub's
// does (the encoder would bring in libm).
//
// `expand` reads 65,024-byte chunks, offers rooms of at most 4,096 bytes in a
// 65,024-byte output buffer, writes that buffer out when 500 bytes or less
// are free, and runs the CRC-16 over every call's output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "decoders/host_claim.h"
#include "decoders/lz_huffman.h"
#include "extract/crc16.h"
#include "platform/host/pages.h"
#if !defined(LZH_EXPAND_ONLY)
#include "corpus.h"
#include "encoders/lz_huffman_encoder.h"
#endif

namespace {

constexpr size_t BUFFER = 65024;

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int expand(const char* path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    return 2;
  }
  alignas(16) static uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
  static uint8_t in[BUFFER], out[BUFFER];
  // As in the stub: these blocks, and a decoder cache when first claimed,
  // have their pages readied at once.
  host_claim::ready_pages = host_pages::ready;
  host_pages::ready(workspace, sizeof workspace);
  host_pages::ready(in, sizeof in);
  host_pages::ready(out, sizeof out);
  LzHuffmanDecoder::reset(workspace);
  uint16_t crc = 0, final = 0;
  size_t fill = 0, pos = 0, left = 0;
  uint64_t produced = 0;
  uint8_t done = 0;
  for (;;) {
    if (left == 0 && !final) {
      ssize_t n = ::read(fd, in, BUFFER);
      if (n < 0) {
        std::perror(path);
        return 2;
      }
      pos = 0;
      left = static_cast<size_t>(n);
      final = static_cast<size_t>(n) < BUFFER ? 1 : 0;  // a short read: the file has ended
    }
    size_t free = BUFFER - fill;
    if (free <= FLUSH_THRESHOLD) {
      if (!write_all(1, out, fill)) return 2;
      fill = 0;
      free = BUFFER;
    }
    uint16_t available = static_cast<uint16_t>(left);
    uint16_t room = static_cast<uint16_t>(free < MAX_ROOM ? free : MAX_ROOM);
    done = LzHuffmanDecoder::expand(in + pos, available, out + fill, room, workspace, final);
    crc = crc16_update(crc, room, out + fill);
    fill += room;
    produced += room;
    pos += available;
    left -= available;
    if (done == 1) break;
  }
  ::close(fd);
  if (!write_all(1, out, fill)) return 2;
  std::fprintf(stderr, "%llu bytes, CRC-16 %04X\n", static_cast<unsigned long long>(produced), crc);
  return 0;
}

#if !defined(LZH_EXPAND_ONLY)
int encode(const char* from, const char* to) {
  lzh_bench::Bytes data = lzh_bench::read_file(from);
  std::vector<uint8_t> s = encode_lz_huffman(data.data(), data.size());
  FILE* f = std::fopen(to, "wb");
  if (!f || std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fclose(f) != 0) {
    std::perror(to);
    return 2;
  }
  return 0;
}

int corpus(const std::string& dir) {
  for (const auto& [name, data] : lzh_bench::corpus()) {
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
  if (mode == "expand" && argc == 3) return expand(argv[2]);
#if defined(LZH_EXPAND_ONLY)
  std::fprintf(stderr, "usage: bench_expand_lzh expand FILE\n");
#else
  if (mode == "encode" && argc == 4) return encode(argv[2], argv[3]);
  if (mode == "corpus" && argc == 3) return corpus(argv[2]);
  std::fprintf(stderr, "usage: bench_make_lzh expand FILE | encode IN OUT | corpus DIR\n");
#endif
  return 2;
}
