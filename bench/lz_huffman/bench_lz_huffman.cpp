// Method-11 expansion against zlib's inflate on the same data (level 9), in
// one process: through the stub's member driver (with the CRC-16, see
// expand_member.h) and the decoder alone; zlib inflates raw deflate (no
// check) and gzip (with its CRC-32) into 64 KB. Throughput counts expanded
// bytes. On each file of the corpus (bench/corpus/make.sh, SFX86_CORPUS).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "../expand_member.h"
#include "corpus.h"
#include "decoders/lz_huffman.h"
#include "encoders/lz_huffman_encoder.h"

namespace {

using lz_huffman_bench::Bytes;
// Chunk and output size for both decoders, small enough for the 16-bit counts that
// LzHuffmanDecoder takes.
constexpr size_t BUFFER = 65024;

// One corpus file: main fills in name and data, ready() the three compressed forms.
struct Sample {
  std::string name;
  Bytes data, lz_huffman, raw, gz;
};

Bytes deflate_level9(const Bytes& data, int window_bits);

// Compressed forms are made on first use, so a filtered run encodes only
// what it measures.
const Sample& ready(Sample& s) {
  // An empty lz_huffman marks a sample not yet encoded. All three forms are made together, so
  // testing one is enough.
  if (s.lz_huffman.empty()) {
    s.lz_huffman = encode_lz_huffman(s.data.data(), s.data.size());
    // Window bits of -15 give raw deflate without header or check; 31 is 15 plus 16, which asks
    // for the gzip wrapper. inflate_all needs the same value for the same stream.
    s.raw = deflate_level9(s.data, -15);
    s.gz = deflate_level9(s.data, 31);
  }
  return s;
}

// Compresses in a single deflate call, which works because deflateBound sizes the output for the
// worst case. Any result but Z_STREAM_END therefore counts as an error.
Bytes deflate_level9(const Bytes& data, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  Bytes out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<Bytes::value_type*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The decoder alone in pipeline-shaped calls: 65,024-byte input chunks, rooms
// of at most 4,096 bytes in a 65,024-byte output buffer, no CRC.
uint32_t decode_only(const Bytes& stream, uint8_t* workspace, DecoderContext* context, uint8_t* in, uint8_t* out,
                     uint64_t* produced) {
  // The workspace still holds the state of the previous pass or sample, so each pass starts with a
  // reset.
  LzHuffmanDecoder::reset(workspace);
  uint16_t final = 0;
  size_t read = 0, pos = 0, left = 0, fill = 0;
  uint64_t total = 0;
  for (;;) {
    // Refilling waits until the chunk is used up, so the copy never overwrites unread input. A
    // 70,000-byte stream comes as 65,024 bytes with final 0, then 4,976 with final 1.
    if (left == 0 && !final) {
      size_t n = std::min(BUFFER, stream.size() - read);
      std::memcpy(in, stream.data() + read, n);
      read += n;
      pos = 0;
      left = n;
      final = read == stream.size() ? 1 : 0;
    }
    size_t free = BUFFER - fill;
    // Starts over at the front once too little of the buffer is free; the old output is simply
    // overwritten.
    if (free <= FLUSH_THRESHOLD) {
      fill = 0;
      free = BUFFER;
    }
    uint16_t available = static_cast<uint16_t>(left);
    uint16_t room = static_cast<uint16_t>(free < MAX_ROOM ? free : MAX_ROOM);
    // available and room go in as the bytes on offer and are used below as the bytes consumed and
    // produced.
    uint8_t done = LzHuffmanDecoder::expand(in + pos, available, out + fill, room, workspace, final, context);
    fill += room;
    total += room;
    pos += available;
    left -= available;
    if (done == 1) break;
  }
  *produced = total;
  // Gives the caller's DoNotOptimize a value that depends on the decoded output.
  return out[0];
}

// Inflates the whole stream and returns its expanded size; the output itself is overwritten from
// call to call.
uint64_t inflate_all(const Bytes& stream, int window_bits, uint8_t* in, uint8_t* out) {
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) throw std::runtime_error("zlib");
  size_t read = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // Input is replaced only when zlib has taken all of it. If the stream ends early, n is 0,
    // inflate can make no progress and returns Z_BUF_ERROR, and the loop ends in the throw below.
    if (z.avail_in == 0) {
      size_t n = std::min(BUFFER, stream.size() - read);
      std::memcpy(in, stream.data() + read, n);
      read += n;
      z.next_in = in;
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = out;
    z.avail_out = BUFFER;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("inflate");
  }
  uint64_t total = z.total_out;
  inflateEnd(&z);
  return total;
}

// One set of buffers serves all the benchmarks, so they must not run in parallel threads.
struct Buffers {
  alignas(16) uint8_t workspace[DECODER_WORKSPACE_PARAGRAPHS * 16];
  uint8_t in[BUFFER], out[BUFFER];
  HostDecoderContext context;
};

// The registered lambdas keep pointers into samples, so the vector must not grow or move until the
// benchmarks have run. buf is static and needs no capture.
void register_all(std::vector<Sample>& samples) {
  static std::unique_ptr<Buffers> buf(new Buffers);
  for (Sample& s : samples) {
    Sample* q = &s;
    benchmark::RegisterBenchmark(("lz_huffman_expand_crc16/" + s.name).c_str(), [q](benchmark::State& st) {
      // Encoding on first use happens here, before the timed loop, and so stays out of the
      // measurement.
      const Sample* p = &ready(*q);
      uint64_t n = 0;
      // expand_memory points the driver straight at the stream, while decode_only and inflate_all
      // copy each chunk into buf->in first; their times include that copy.
      for (auto _ : st) benchmark::DoNotOptimize(bench::expand_memory(LzHuffman, p->lz_huffman, buf->workspace, buf->out, n, &buf->context));
      if (n != p->data.size()) st.SkipWithError("wrong size");
      st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * p->data.size()));
      st.counters["ratio"] = double(p->lz_huffman.size()) / double(p->data.size());
    });
    benchmark::RegisterBenchmark(("lz_huffman_decode_only/" + s.name).c_str(), [q](benchmark::State& st) {
      const Sample* p = &ready(*q);
      uint64_t n = 0;
      for (auto _ : st) benchmark::DoNotOptimize(decode_only(p->lz_huffman, buf->workspace, &buf->context, buf->in, buf->out, &n));
      st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * p->data.size()));
    });
    benchmark::RegisterBenchmark(("zlib_inflate_raw/" + s.name).c_str(), [q](benchmark::State& st) {
      const Sample* p = &ready(*q);
      for (auto _ : st) benchmark::DoNotOptimize(inflate_all(p->raw, -15, buf->in, buf->out));
      st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * p->data.size()));
      st.counters["ratio"] = double(p->raw.size()) / double(p->data.size());
    });
    benchmark::RegisterBenchmark(("zlib_inflate_gzip_crc32/" + s.name).c_str(), [q](benchmark::State& st) {
      const Sample* p = &ready(*q);
      // With the gzip wrapper inflate also compares the CRC-32 and length at the end of the
      // stream, and a mismatch makes inflate_all throw.
      for (auto _ : st) benchmark::DoNotOptimize(inflate_all(p->gz, 31, buf->in, buf->out));
      st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * p->data.size()));
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static std::vector<Sample> samples;
  // The loop keeps the returned vector alive, and its elements are not const, so the bytes can be
  // moved out instead of copied.
  for (auto& [name, data] : lz_huffman_bench::corpus()) {
    Sample s;
    s.name = name;
    s.data = std::move(data);
    samples.push_back(std::move(s));
  }
  // Comes after the last push_back, since from here on pointers to the samples are held.
  register_all(samples);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
