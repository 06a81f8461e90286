// Expands one member's compressed stream the way the stub's pipeline does:
// input read in chunks of up to 65,024 bytes, rooms of at most 4,096 bytes in
// a 65,024-byte output buffer written out once 500 bytes or less are free,
// and the CRC-16 run over every stretch produced.
//
//   bench_expand METHOD STREAM [OUTPUT]
//   bench_expand --make METHOD INPUT STREAM
//
// METHOD is 3, 8 or 9; for 8 the stream's first byte is the largest code
// width. OUTPUT defaults to /dev/null. Prints the bytes produced and the CRC.
// --make writes the member stream of METHOD for the bytes of INPUT (method 8
// with 13-bit codes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoders/host_claim.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"
#include "extract/crc16.h"
#include "platform/host/pages.h"

namespace {

constexpr size_t BUFFER = 65024;

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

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
  // Static, like the stub's buffers: pages are touched only as they are used.
  static uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
  static uint8_t input_bytes[BUFFER], output_bytes[BUFFER];
  // As in the stub: these blocks, and a decoder cache when first claimed,
  // have their pages readied at once.
  host_claim::ready_pages = host_pages::ready;
  host_pages::ready(workspace, sizeof workspace);
  host_pages::ready(input_bytes, sizeof input_bytes);
  host_pages::ready(output_bytes, sizeof output_bytes);
  uint8_t* const input = input_bytes;
  uint8_t* const output = output_bytes;

  if (method == 8) {
    uint8_t width = 0;
    if (::read(in, &width, 1) != 1 || width > 13) {
      std::fprintf(stderr, "bad method-8 stream\n");
      return 1;
    }
    LzwDecoder::reset(workspace, width, 1);
  } else if (method == 9) {
    LzwDecoder::reset(workspace, 13, 0);
  } else if (method == 3) {
    RunLengthDecoder::reset();
  } else {
    std::fprintf(stderr, "method must be 3, 8 or 9\n");
    return 2;
  }

  struct stat st;
  if (::fstat(in, &st) != 0) return 1;
  uint64_t size = static_cast<uint64_t>(st.st_size) - (method == 8 ? 1 : 0), total_read = 0;

  uint16_t crc = 0;
  uint64_t produced = 0;
  size_t fill = 0;
  uint8_t done = 0;
  while (done != 1) {
    ssize_t n = ::read(in, input, BUFFER);
    if (n < 0) {
      std::perror("read");
      return 1;
    }
    total_read += static_cast<uint64_t>(n);
    uint16_t final = (n == 0 || total_read >= size) ? 1 : 0;
    size_t pos = 0, left = static_cast<size_t>(n);
    for (;;) {
      size_t free_bytes = BUFFER - fill;
      if (free_bytes <= FLUSH_THRESHOLD) {
        if (!write_all(out, output, fill)) return 1;
        fill = 0;
        free_bytes = BUFFER;
      }
      uint16_t room = static_cast<uint16_t>(free_bytes < MAX_ROOM ? free_bytes : MAX_ROOM);
      uint16_t available = static_cast<uint16_t>(left);
      done = method == 3
                 ? RunLengthDecoder::expand(input + pos, available, output + fill, room, final)
                 : LzwDecoder::expand(input + pos, available, output + fill, room, workspace,
                                      final);
      crc = crc16_update(crc, room, output + fill);
      fill += room;
      produced += room;
      pos += available;
      left -= available;
      if (done == 1 || left == 0) break;
    }
  }
  if (!write_all(out, output, fill)) return 1;
  std::printf("%llu bytes, CRC %04X\n", static_cast<unsigned long long>(produced), crc);
  return 0;
}
