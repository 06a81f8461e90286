// Decoders of methods 3, 8 and 9 on each file of the corpus
// (bench/corpus/make.sh, SFX86_CORPUS): through the stub's member driver,
// with the CRC-16 (the names ending in _Crc; see expand_member.h), and alone,
// in the same pipeline-shaped calls without the CRC. Figures are expanded
// bytes per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../corpus/corpus.h"
#include "../expand_member.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"

namespace {

using Bytes = bench_corpus::Bytes;
constexpr size_t BUFFER = 65024;

// Shared by the benchmarks here and reused from pass to pass, so a decoder must be reset before
// each stream, as decode_only does.
uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
HostDecoderContext context;
RunLengthState run_length_state;

// One member through the decoder alone: 65,024-byte chunks, rooms of at most
// 4,096 bytes in a 65,024-byte output buffer; returns the bytes produced.
uint64_t decode_only(uint8_t method, const Bytes& stream, Bytes& output) {
  size_t offset = 0;
  if (method == RunLength) {
    RunLengthDecoder::reset(run_length_state);
  } else if (method == LzwRle) {
    LzwDecoder::reset(workspace, stream[0], 1, &context);
    offset = 1;
  } else {
    // A method 9 stream carries no width byte; 13 has to match the width run passes to encode_lzw.
    LzwDecoder::reset(workspace, 13, 0, &context);
  }
  uint64_t produced = 0;
  size_t fill = 0;
  for (;;) {
    size_t n = std::min(BUFFER, stream.size() - offset);
    const uint8_t* chunk = stream.data() + offset;
    offset += n;
    // Set along with the last bytes, not after them: a stream of exactly 65,024 bytes is one chunk
    // with final already 1.
    uint16_t final = offset == stream.size() ? 1 : 0;
    size_t pos = 0;
    for (;;) {
      // The output is only counted, so a nearly full buffer is overwritten from its start. After
      // 15 full rooms of 4,096 bytes, 3,584 are left for the next call.
      if (BUFFER - fill <= FLUSH_THRESHOLD) fill = 0;
      uint16_t room = static_cast<uint16_t>(std::min<size_t>(MAX_ROOM, BUFFER - fill));
      uint16_t available = static_cast<uint16_t>(n - pos);
      uint8_t done =
          method == RunLength
              ? RunLengthDecoder::expand(chunk + pos, available, output.data() + fill, room, run_length_state, final)
              : LzwDecoder::expand(chunk + pos, available, output.data() + fill, room, workspace, final, &context);
      fill += room;
      produced += room;
      pos += available;
      if (done == 1) return produced;
      // If the last chunk is used up before done is 1, the outer loop goes round with n at 0 and
      // final still 1, so output that did not fit the room can still come out. Only a done of 1
      // ends the function.
      if (pos == n) break;
    }
  }
}

// Encoding happens once, before the timed loop, so the figures cover expansion alone; total adds
// up the bytes of all iterations.
void run(benchmark::State& state, uint8_t method, const Bytes& data, bool crc) {
  Bytes stream = method == RunLength ? encode_run_length(data.data(), data.size())
                                     : encode_lzw(data.data(), data.size(), 13, method == LzwRle);
  Bytes output(BUFFER);
  uint64_t total = 0;
  for (auto _ : state) {
    uint64_t produced = 0;
    if (crc)
      benchmark::DoNotOptimize(bench::expand_memory(method, stream, workspace, output.data(), produced, &context));
    else
      produced = decode_only(method, stream, output);
    total += produced;
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(stream.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The registered benchmarks keep pointers into this vector, so it must stay unchanged until
  // RunSpecifiedBenchmarks has returned.
  static std::vector<std::pair<std::string, Bytes>> files = bench_corpus::load();
  struct Case {
    const char* name;
    uint8_t method;
    bool crc;
  };
  static const Case CASES[] = {{"Lzw13_Crc", Lzw13, true},          {"Lzw13", Lzw13, false},
                               {"LzwRle_Crc", LzwRle, true},        {"RunLength", RunLength, false},
                               {"RunLength_Crc", RunLength, true}};
  for (const Case& c : CASES)
    for (const auto& [name, data] : files) {
      // A plain pointer, because a structured binding cannot be captured by a lambda before C++20;
      // c is captured as a copy.
      const Bytes* d = &data;
      benchmark::RegisterBenchmark((std::string(c.name) + "/" + name).c_str(),
                                   [d, c](benchmark::State& s) { run(s, c.method, *d, c.crc); })
          ->Unit(benchmark::kMillisecond);
    }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
