// Method-10 expansion with the CRC, in the pipeline's shape: 65,024-byte
// input chunks, rooms of at most 4,096 bytes, CRC after every call. On each
// file of the corpus (bench/corpus/make.sh, SFX86_CORPUS) and on random
// bytes; set ALZW_BENCH_FILE to add a file of your own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../corpus/corpus.h"
#include "decoders/adaptive_lzw.h"
#include "encoders/adaptive_lzw_encoder.h"
#include "extract/crc16.h"

namespace {

using Bytes = bench_corpus::Bytes;

// The fixed seed gives the same bytes on every run, so results stay comparable.
Bytes random_bytes(size_t size) {
  std::mt19937 rng(3);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// An unset variable and a file that cannot be opened both end as an empty vector, which main takes
// as no extra file.
Bytes from_env() {
  const char* path = std::getenv("ALZW_BENCH_FILE");
  if (!path) return {};
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Runs one whole stream through the decoder. expand takes avail and room as offers; afterwards
// they count the bytes consumed and produced, so pos, used and total advance by them.
uint16_t expand_all(const Bytes& stream, uint8_t* workspace, uint8_t* output, size_t& total) {
  constexpr size_t CHUNK = 65024;
  AdaptiveLzwDecoder::reset(workspace);
  uint16_t crc = 0, used = 0;
  size_t pos = 0, chunk_end = 0;
  total = 0;
  for (;;) {
    // A new chunk opens only once the last is used up, which keeps avail within 16 bits. For a
    // 100,000-byte stream chunk_end is 65,024 with final 0, then 100,000 with final 1.
    if (pos == chunk_end && chunk_end < stream.size())
      chunk_end = std::min(stream.size(), chunk_end + CHUNK);
    uint16_t final = chunk_end == stream.size() ? 1 : 0;
    uint16_t avail = static_cast<uint16_t>(chunk_end - pos);
    uint16_t room = static_cast<uint16_t>(CHUNK - used);
    if (room > MAX_ROOM) room = MAX_ROOM;
    uint8_t done = AdaptiveLzwDecoder::expand(stream.data() + pos, avail, output + used, room,
                                              workspace, final);
    // Has to run before used moves on, while output + used is still where the new bytes begin.
    crc = crc16_update(crc, room, output + used);
    pos += avail;
    used = static_cast<uint16_t>(used + room);
    total += room;
    // The old output is dropped, as the CRC already covers it, and the next room starts at the
    // front of the buffer.
    if (CHUNK - used <= FLUSH_THRESHOLD) used = 0;
    if (done == 1) return crc;
  }
}

// Encoding happens once, outside the timed loop. The workspace is shared by all passes because
// expand_all resets it first.
void expand_case(benchmark::State& state, const Bytes& data) {
  Bytes stream = encode_adaptive_lzw(data.data(), data.size());
  std::vector<uint8_t> workspace(DECODER_WORKSPACE_PARAGRAPHS * 16), output(65024);
  size_t total = 0;
  for (auto _ : state) benchmark::DoNotOptimize(expand_all(stream, workspace.data(), output.data(), total));
  if (total != data.size()) state.SkipWithError("expanded size differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(data.size());
}

void encode_case(benchmark::State& state, const Bytes& data) {
  for (auto _ : state) benchmark::DoNotOptimize(encode_adaptive_lzw(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The benchmarks registered below keep pointers to these elements, so each emplace_back, which
  // may move them, has to come before the first registration.
  static std::vector<std::pair<std::string, Bytes>> files = bench_corpus::load();
  // Random bytes: nothing to find, every code a literal.
  files.emplace_back("random", random_bytes(4 << 20));
  if (Bytes own = from_env(); !own.empty()) files.emplace_back("file", std::move(own));
  for (const auto& [name, data] : files) {
    const Bytes* d = &data;
    benchmark::RegisterBenchmark(("expand/" + name).c_str(), [d](benchmark::State& s) { expand_case(s, *d); })
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& [name, data] : files) {
    const Bytes* d = &data;
    benchmark::RegisterBenchmark(("encode/" + name).c_str(), [d](benchmark::State& s) { encode_case(s, *d); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
