// The benchmarks' expansion of one member file: the stub's member driver
// with the stub's largest buffers (65,024 bytes of input and of output), read
// from and written to file descriptors, so that a run costs what the stub's
// expansion of the member costs.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "decoders/host_claim.h"
#include "extract/member_driver.h"
#include "platform/host/pages.h"

namespace bench {

struct Files {
  int in, out;
  uint8_t* chunks;  // where a chunk is read: a stored member's is its own output
};

// Expands the member stream of `method` in the file `in` (method 8's with its
// first byte) to `out`, then prints the bytes produced and the CRC-16 to
// `report`. 0 on success.
inline int expand_file(uint8_t method, int in, int out, FILE* report) {
  constexpr uint16_t BUFFER = 65024;
  // Static, like the stub's buffers.
  alignas(16) static uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
  static uint8_t input[BUFFER], output[BUFFER];
  // As in the stub: these blocks, and a decoder cache when first claimed,
  // have their pages readied at once.
  host_claim::ready_pages = host_pages::ready;
  host_pages::ready(workspace, sizeof workspace);
  host_pages::ready(input, sizeof input);
  host_pages::ready(output, sizeof output);

  struct stat st;
  if (!method_supported(method) || ::fstat(in, &st) != 0) return 2;
  Files files = {in, out, method == Stored ? output : input};
  MemberDriver d = {};
  d.context = &files;
  d.read = [](MemberDriver& driver, uint16_t want) -> uint16_t {
    const Files& f = *static_cast<Files*>(driver.context);
    ssize_t n = ::read(f.in, f.chunks, want);
    if (n < 0) std::perror("read");
    return n < 0 ? READ_FAILED : static_cast<uint16_t>(n);
  };
  d.write = [](MemberDriver& driver, uint16_t count) {
    Files& f = *static_cast<Files*>(driver.context);
    for (const uint8_t* p = driver.output; count > 0;) {
      ssize_t w = ::write(f.out, p, count);
      if (w <= 0) {
        std::perror("write");
        return false;
      }
      p += w;
      count = static_cast<uint16_t>(count - w);
    }
    return true;
  };
  d.progress = [](MemberDriver&) {};
  d.input = input;
  d.input_size = BUFFER;
  d.output = output;
  d.output_size = BUFFER;
  d.workspace = workspace;
  d.compressed_size = static_cast<uint32_t>(st.st_size);
  const MemberEnd end = drive_member(d, method);
  if (end == MemberEnd::Failed || !flush_output(d)) return 1;
  if (end != MemberEnd::Complete) {
    std::fprintf(stderr, end == MemberEnd::NoWidth || end == MemberEnd::TooWide ? "bad method-8 stream\n"
                                                                                 : "the decoder broke off\n");
    return 1;
  }
  std::fprintf(report, "%llu bytes, CRC-16 %04X\n", static_cast<unsigned long long>(d.produced), d.crc);
  return 0;
}

}  // namespace bench
