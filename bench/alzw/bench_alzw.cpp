// Method-10 expansion with the CRC, in the pipeline's shape: 65,024-byte
// input chunks, rooms of at most 4,096 bytes, CRC after every call. Set
// ALZW_BENCH_FILE to add a file of your own to the synthetic corpora.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "decoders/adaptive_lzw.h"
#include "encoders/adaptive_lzw_encoder.h"
#include "extract/crc16.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(size_t size) {
  static const char* words[] = {"the ", "archive ", "member ", "decoder ", "of ", "and ", "a ",
                                "stream ", "phrase ", "code ", "width ", "table ", "byte ",
                                "\r\n", "compressed ", "run ", "length ", "dictionary ", "age ",
                                "int ", "return ", "(x) ", "{ ", "} ", "for ", "if ", "0x90 "};
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

Bytes binary(size_t size) {
  std::mt19937 rng(2);
  Bytes out;
  uint32_t a = 0x1000;
  while (out.size() < size) {
    a += rng() % 64;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(a >> (8 * i)));
    out.push_back(static_cast<uint8_t>(rng() % 5));
    out.push_back(static_cast<uint8_t>(rng()));
  }
  out.resize(size);
  return out;
}

Bytes random_bytes(size_t size) {
  std::mt19937 rng(3);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes from_env() {
  const char* path = std::getenv("ALZW_BENCH_FILE");
  if (!path) return {};
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

uint16_t expand_all(const Bytes& stream, uint8_t* workspace, uint8_t* output, size_t& total) {
  constexpr size_t CHUNK = 65024;
  AdaptiveLzwDecoder::reset(workspace);
  uint16_t crc = 0, used = 0;
  size_t pos = 0, chunk_end = 0;
  total = 0;
  for (;;) {
    if (pos == chunk_end && chunk_end < stream.size())
      chunk_end = std::min(stream.size(), chunk_end + CHUNK);
    uint16_t final = chunk_end == stream.size() ? 1 : 0;
    uint16_t avail = static_cast<uint16_t>(chunk_end - pos);
    uint16_t room = static_cast<uint16_t>(CHUNK - used);
    if (room > MAX_ROOM) room = MAX_ROOM;
    uint8_t done = AdaptiveLzwDecoder::expand(stream.data() + pos, avail, output + used, room,
                                              workspace, final);
    crc = crc16_update(crc, room, output + used);
    pos += avail;
    used = static_cast<uint16_t>(used + room);
    total += room;
    if (CHUNK - used <= FLUSH_THRESHOLD) used = 0;
    if (done == 1) return crc;
  }
}

void expand_case(benchmark::State& state, Bytes (*make)(size_t)) {
  Bytes data = make ? make(4 << 20) : from_env();
  if (data.empty()) {
    state.SkipWithError("ALZW_BENCH_FILE not set or empty");
    return;
  }
  Bytes stream = encode_adaptive_lzw(data.data(), data.size());
  std::vector<uint8_t> workspace(DECODER_WORKSPACE_PARAGRAPHS * 16), output(65024);
  size_t total = 0;
  for (auto _ : state) benchmark::DoNotOptimize(expand_all(stream, workspace.data(), output.data(), total));
  if (total != data.size()) state.SkipWithError("expanded size differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(data.size());
}

void encode_case(benchmark::State& state, Bytes (*make)(size_t)) {
  Bytes data = make(4 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(encode_adaptive_lzw(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(expand_case, text, &text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_case, binary, &binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_case, random, &random_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_case, file, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_case, text, &text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_case, binary, &binary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
