// The benchmarks' expansion of one member: the stub's member driver with the
// stub's largest buffers (65,024 bytes of input and of output), from a file
// to a file, or in memory, so that a run costs what the stub's expansion of
// the member costs.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "extract/member_driver.h"
#include "platform/host/pages.h"

namespace bench {

struct Files {
  int in, out;
  uint8_t* chunks;  // where a chunk is read: a stored member's is its own output
};

// Expands the member stream of `method` in the file `in` (method 8's with its
// first byte) to `out`, then prints the bytes produced and the CRC-16 to
// `report`. 0 on success. Without fast paths every decoder runs its
// portable core alone.
inline int expand_file(uint8_t method, int in, int out, FILE* report, bool fast_paths = true) {
  constexpr uint16_t BUFFER = 65024;
  // Static, like the stub's buffers.
  alignas(16) static uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
  static uint8_t input[BUFFER], output[BUFFER];
  // As in the stub: these blocks have their pages readied at once.
  host_pages::ready(workspace, sizeof workspace);
  host_pages::ready(input, sizeof input);
  host_pages::ready(output, sizeof output);
  // As the stub's host entry makes it.
  DecoderContext* context = fast_paths ? new HostDecoderContext : nullptr;
  if (context) context->ready_pages = host_pages::ready;

  struct stat st;
  if (!method_supported(method) || ::fstat(in, &st) != 0) return 2;
  Files files = {in, out, method == Stored ? output : input};
  RunLengthState run_length_state = {};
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
  d.run_length = &run_length_state;
  d.decoder_context = context;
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

struct Memory {
  const std::vector<uint8_t>& stream;
  size_t at;
  bool stored;
};

// Expands the member stream of `method` in memory into `output` (65,024
// bytes), whose contents are dropped whenever the buffer is written out.
// Returns the CRC-16; `produced` gets the number of bytes made. A null
// context runs the portable cores alone.
inline uint16_t expand_memory(uint8_t method, const std::vector<uint8_t>& stream, uint8_t* workspace,
                              uint8_t* output, uint64_t& produced, DecoderContext* context = nullptr) {
  constexpr uint16_t BUFFER = 65024;
  Memory memory = {stream, 0, method == Stored};
  RunLengthState run_length_state = {};
  MemberDriver d = {};
  d.context = &memory;
  d.read = [](MemberDriver& driver, uint16_t want) -> uint16_t {
    Memory& m = *static_cast<Memory*>(driver.context);
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(want, m.stream.size() - m.at));
    if (m.stored)
      std::memcpy(driver.output, m.stream.data() + m.at, n);  // a stored member is its own output
    else
      driver.input = m.stream.data() + m.at;
    m.at += n;
    return n;
  };
  d.write = [](MemberDriver&, uint16_t) { return true; };
  d.progress = [](MemberDriver&) {};
  d.input_size = BUFFER;
  d.output = output;
  d.output_size = BUFFER;
  d.workspace = workspace;
  d.run_length = &run_length_state;
  d.decoder_context = context;
  d.compressed_size = static_cast<uint32_t>(stream.size());
  drive_member(d, method);
  produced = d.produced;
  return d.crc;
}

}  // namespace bench
