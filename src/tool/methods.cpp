#include "tool/methods.h"

#include <algorithm>
#include <cstring>
#include <future>

#include "decoders/adaptive_lzw.h"
#include "decoders/block_decoder.h"
#include "decoders/lz_huffman.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"
#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"

namespace tool {
namespace {

// The stub's largest input buffer.
constexpr size_t INPUT_CHUNK = 65024;
constexpr uint16_t LZW_MAX_WIDTH = 13;

}  // namespace

const std::vector<Candidate>& standard_candidates() {
  static const std::vector<Candidate> all = {
      {RunLength, [](const uint8_t* d, size_t n) { return encode_run_length(d, n); }},
      {LzwRle, [](const uint8_t* d, size_t n) { return encode_lzw(d, n, LZW_MAX_WIDTH, true); }},
      {Lzw13, [](const uint8_t* d, size_t n) { return encode_lzw(d, n, LZW_MAX_WIDTH, false); }},
      {AdaptiveLzw, [](const uint8_t* d, size_t n) { return encode_adaptive_lzw(d, n); }},
      {LzHuffman, [](const uint8_t* d, size_t n) { return encode_lz_huffman(d, n); }},
  };
  return all;
}

const std::vector<Candidate>& fast_candidates() {
  static const std::vector<Candidate> quick = [] {
    std::vector<Candidate> c;
    for (const Candidate& x : standard_candidates())
      if (x.method == RunLength || x.method == Lzw13 || x.method == AdaptiveLzw) c.push_back(x);
    return c;
  }();
  return quick;
}

bool expand_stream(uint8_t method, const uint8_t* input, size_t input_size,
                   const std::function<bool(const uint8_t*, uint16_t)>& sink) {
  if (method == Stored) {
    for (size_t at = 0; at < input_size; at += INPUT_CHUNK)
      if (!sink(input + at, static_cast<uint16_t>(std::min(INPUT_CHUNK, input_size - at)))) return false;
    return true;
  }
  static Bytes workspace(DECODER_WORKSPACE_PARAGRAPHS * 16u);
  uint8_t* ws = workspace.data();
  switch (method) {
    case RunLength: RunLengthDecoder::reset(); break;
    case LzwRle:
      // The first byte is the largest code width, taken before the decoder runs.
      if (input_size == 0 || input[0] > LZW_MAX_WIDTH) return false;
      LzwDecoder::reset(ws, input[0], 1);
      ++input;
      --input_size;
      break;
    case Lzw13: LzwDecoder::reset(ws, LZW_MAX_WIDTH, 0); break;
    case AdaptiveLzw: AdaptiveLzwDecoder::reset(ws); break;
    case LzHuffman: LzHuffmanDecoder::reset(ws); break;
    default: return false;
  }

  size_t total_read = 0, chunk_start = 0, chunk_size = 0, chunk_pos = 0;
  uint16_t final = 0;
  auto read_chunk = [&] {
    chunk_start = total_read;
    chunk_size = std::min(INPUT_CHUNK, input_size - total_read);
    chunk_pos = 0;
    total_read += chunk_size;
    final = (chunk_size == 0 || total_read == input_size) ? 1 : 0;
  };
  read_chunk();

  uint8_t output[MAX_ROOM];
  int idle_calls = 0;
  for (;;) {
    const uint16_t given = static_cast<uint16_t>(chunk_size - chunk_pos);
    uint16_t available = given, room = MAX_ROOM;
    const uint8_t* in = input + chunk_start + chunk_pos;
    uint8_t done = 0;
    switch (method) {
      case RunLength: done = RunLengthDecoder::expand(in, available, output, room, final); break;
      case LzwRle:
      case Lzw13: done = LzwDecoder::expand(in, available, output, room, ws, final); break;
      case AdaptiveLzw:
        done = AdaptiveLzwDecoder::expand(in, available, output, room, ws, final);
        break;
      default: done = LzHuffmanDecoder::expand(in, available, output, room, ws, final); break;
    }
    if (available > given || room > MAX_ROOM) return false;
    if (!sink(output, room)) return false;
    chunk_pos += available;
    if (done == 1) return true;
    // A decoder that neither consumes nor produces would be called forever.
    idle_calls = (available == 0 && room == 0) ? idle_calls + 1 : 0;
    if (idle_calls > 2) return false;
    if (chunk_pos == chunk_size && !final) read_chunk();
  }
}

bool decodes_back(uint8_t method, const Bytes& stream, const uint8_t* data, size_t size) {
  if (method == Stored) return stream.size() == size && std::equal(stream.begin(), stream.end(), data);
  size_t produced = 0;
  bool ok = expand_stream(method, stream.data(), stream.size(), [&](const uint8_t* out, uint16_t n) {
    if (n > size - produced || std::memcmp(out, data + produced, n) != 0) return false;
    produced += n;
    return true;
  });
  return ok && produced == size;
}

Encoded encode_best(const uint8_t* data, size_t size, const std::vector<Candidate>& candidates,
                    const std::function<void(uint8_t method)>& warn) {
  Encoded best;
  if (size == 0) return best;
  // The encoders share nothing: each runs on a thread of its own.
  std::vector<std::future<Bytes>> running;
  for (const Candidate& c : candidates)
    running.push_back(std::async(std::launch::async, [&c, data, size] { return c.encode(data, size); }));
  std::vector<Encoded> results;
  for (size_t i = 0; i < candidates.size(); ++i) {
    Bytes stream = running[i].get();
    if (!stream.empty() && stream.size() < size) results.push_back({candidates[i].method, std::move(stream)});
  }
  std::stable_sort(results.begin(), results.end(), [](const Encoded& a, const Encoded& b) {
    return a.stream.size() < b.stream.size();
  });
  for (Encoded& r : results) {
    if (decodes_back(r.method, r.stream, data, size)) return std::move(r);
    warn(r.method);
  }
  return best;
}

Encoded encode_forced(uint8_t method, const uint8_t* data, size_t size,
                      const std::vector<Candidate>& candidates) {
  Encoded result;
  if (size == 0 || method == Stored) return result;
  auto c = std::find_if(candidates.begin(), candidates.end(),
                        [method](const Candidate& x) { return x.method == method; });
  if (c != candidates.end()) result.stream = c->encode(data, size);
  if (result.stream.empty())
    throw ToolError("method " + std::to_string(method) + " is not available");
  if (!decodes_back(method, result.stream, data, size))
    throw ToolError("method " + std::to_string(method) +
                    " gave data that does not expand back to the input");
  result.method = method;
  return result;
}

}  // namespace tool
