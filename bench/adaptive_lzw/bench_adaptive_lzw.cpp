// Method-10 expansion with the CRC through the stub's member driver (see
// expand_member.h): expand/ as the stub runs it, with its fast path, core/
// the portable core alone. On each file of the corpus (bench/corpus/make.sh,
// SFX86_CORPUS) and on random bytes; set ADAPTIVE_LZW_BENCH_FILE to add a
// file of your own.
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
#include "../expand_member.h"
#include "encoders/adaptive_lzw_encoder.h"

namespace {

using Bytes = bench_corpus::Bytes;

Bytes random_bytes(size_t size) {
  std::mt19937 rng(3);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes from_env() {
  const char* path = std::getenv("ADAPTIVE_LZW_BENCH_FILE");
  if (!path) return {};
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void expand_case(benchmark::State& state, const Bytes& data, bool fast_path) {
  Bytes stream = encode_adaptive_lzw(data.data(), data.size());
  std::vector<uint8_t> workspace(DECODER_WORKSPACE_PARAGRAPHS * 16), output(65024);
  static HostDecoderContext context;  // 344 KB, as the stub's
  uint64_t total = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(bench::expand_memory(AdaptiveLzw, stream, workspace.data(), output.data(), total,
                                                  fast_path ? &context : nullptr));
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
  static std::vector<std::pair<std::string, Bytes>> files = bench_corpus::load();
  // Random bytes: nothing to find, every code a literal.
  files.emplace_back("random", random_bytes(4 << 20));
  if (Bytes own = from_env(); !own.empty()) files.emplace_back("file", std::move(own));
  for (const bool fast_path : {true, false})
    for (const auto& [name, data] : files) {
      const Bytes* d = &data;
      benchmark::RegisterBenchmark(((fast_path ? "expand/" : "core/") + name).c_str(),
                                   [d, fast_path](benchmark::State& s) { expand_case(s, *d, fast_path); })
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
