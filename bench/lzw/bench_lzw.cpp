// Decoders of methods 3, 8 and 9 driven like the pipeline: 64 KB input
// chunks, rooms of at most 4,096 bytes in a 65,024-byte output buffer, and
// (where the name says so) the CRC-16 over every stretch produced. Figures
// are expanded bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "decoders/lzw.h"
#include "decoders/run_length.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"
#include "extract/crc16.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t BUFFER = 65024;

Bytes make_text(size_t size) {
  static const char* const WORDS[] = {"the",    "archive", "member", "of",     "and",    "expand",
                                      "code",   "width",   "table",  "int",    "return", "buffer",
                                      "(",      ")",       "{",      "}",      ";",      "static",
                                      "const",  "group",   "string", "stack",  "a",      "to",
                                      "is",     "for",     "while",  "if",     "else",   "output"};
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < size) {
    const char* w = WORDS[rng() % (sizeof(WORDS) / sizeof(WORDS[0]))];
    while (*w) out.push_back(static_cast<uint8_t>(*w++));
    unsigned r = rng() % 12;
    out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
  }
  out.resize(size);
  return out;
}

// An executable when one is at hand, else structured binary records.
Bytes make_binary(size_t size) {
  Bytes out;
  if (FILE* f = std::fopen("/usr/bin/cmake", "rb")) {
    out.resize(size);
    out.resize(std::fread(out.data(), 1, size, f));
    std::fclose(f);
  }
  std::mt19937 rng(2);
  while (out.size() < size) {
    uint32_t v = rng() % 4000;
    out.push_back(0x8B);
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(rng() % 16));
  }
  return out;
}

// Runs of 200 to 255 equal bytes.
Bytes make_runs(size_t size) {
  std::mt19937 rng(3);
  Bytes out;
  while (out.size() < size) out.insert(out.end(), 200 + rng() % 56, static_cast<uint8_t>(rng() % 0x90));
  out.resize(size);
  return out;
}

uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];

enum class Method { RunLength, LzwRle, Lzw13 };

// One member through the decoder; returns the bytes produced.
uint64_t expand_member(Method method, const Bytes& stream, Bytes& output, bool crc, uint16_t& running_crc) {
  size_t offset = 0;
  if (method == Method::RunLength) {
    RunLengthDecoder::reset();
  } else if (method == Method::LzwRle) {
    LzwDecoder::reset(workspace, stream[0], 1);
    offset = 1;
  } else {
    LzwDecoder::reset(workspace, 13, 0);
  }
  uint64_t produced = 0;
  size_t fill = 0;
  for (;;) {
    size_t n = std::min(BUFFER, stream.size() - offset);
    const uint8_t* chunk = stream.data() + offset;
    offset += n;
    uint16_t final = offset == stream.size() ? 1 : 0;
    size_t pos = 0;
    for (;;) {
      if (BUFFER - fill <= FLUSH_THRESHOLD) fill = 0;
      uint16_t room = static_cast<uint16_t>(std::min<size_t>(MAX_ROOM, BUFFER - fill));
      uint16_t available = static_cast<uint16_t>(n - pos);
      uint8_t done = method == Method::RunLength
                         ? RunLengthDecoder::expand(chunk + pos, available, output.data() + fill, room, final)
                         : LzwDecoder::expand(chunk + pos, available, output.data() + fill, room, workspace, final);
      if (crc) running_crc = crc16_update(running_crc, room, output.data() + fill);
      fill += room;
      produced += room;
      pos += available;
      if (done == 1) return produced;
      if (pos == n) break;
    }
  }
}

void run(benchmark::State& state, Method method, const Bytes& data, bool crc) {
  Bytes stream = method == Method::RunLength ? encode_run_length(data.data(), data.size())
                                              : encode_lzw(data.data(), data.size(), 13, method == Method::LzwRle);
  Bytes output(BUFFER);
  uint16_t running_crc = 0;
  uint64_t total = 0;
  for (auto _ : state) {
    total += expand_member(method, stream, output, crc, running_crc);
    benchmark::DoNotOptimize(running_crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(stream.size());
}

const Bytes& text() {
  static const Bytes t = make_text(8 << 20);
  return t;
}
const Bytes& binary() {
  static const Bytes b = make_binary(8 << 20);
  return b;
}
const Bytes& runs() {
  static const Bytes r = make_runs(32 << 20);
  return r;
}

void BM_Lzw13_Text_Crc(benchmark::State& s) { run(s, Method::Lzw13, text(), true); }
void BM_Lzw13_Binary_Crc(benchmark::State& s) { run(s, Method::Lzw13, binary(), true); }
void BM_Lzw13_Text(benchmark::State& s) { run(s, Method::Lzw13, text(), false); }
void BM_Lzw13_Binary(benchmark::State& s) { run(s, Method::Lzw13, binary(), false); }
void BM_LzwRle_Text_Crc(benchmark::State& s) { run(s, Method::LzwRle, text(), true); }
void BM_RunLength_Text(benchmark::State& s) { run(s, Method::RunLength, text(), false); }
void BM_RunLength_Runs(benchmark::State& s) { run(s, Method::RunLength, runs(), false); }
void BM_RunLength_Text_Crc(benchmark::State& s) { run(s, Method::RunLength, text(), true); }
void BM_RunLength_Runs_Crc(benchmark::State& s) { run(s, Method::RunLength, runs(), true); }

}  // namespace

BENCHMARK(BM_Lzw13_Text_Crc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzw13_Binary_Crc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzw13_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzw13_Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwRle_Text_Crc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLength_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLength_Runs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLength_Text_Crc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLength_Runs_Crc)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
