#include "tool/methods.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"
#include "encoders/work_threads.h"
#include "extract/member_driver.h"
#include "format/archive.h"

namespace tool {
namespace {

// The stub's largest input and output buffers.
constexpr uint16_t BUFFER = 65024;
constexpr uint16_t LZW_MAX_WIDTH = 13;
constexpr size_t PARALLEL_CANDIDATES_FROM = 64 * 1024;

// A probed candidate is first tried on a sample of a long member: eight
// pieces of 8 KB spread evenly from its first byte to its last. Scaled to
// the whole member, its result there must come within 15% of the lead's
// size, or it is not tried on the whole. The lead's whole result is the
// mark, not the lead on the sample: pieces that repeat each other (a member
// of repeated blocks, where LZW can win) flatter method 11 on a sample.
// Over 3,000 files of a Linux system no other compressing method beat
// method 11 on a member above 20 KB; on the 347 of 128 KB or more, the
// probe passes over 99% of the LZW-13 tries and 93% of the adaptive LZW
// ones. From 512 KB it costs less than the tries it saves.
constexpr size_t PROBE_FROM = 512 * 1024;
constexpr size_t PROBE_PIECES = 8;
constexpr size_t PROBE_PIECE = 8 * 1024;
constexpr size_t PROBE_MARGIN = 15;  // percent

Bytes probe_sample(const uint8_t* data, size_t size) {
  Bytes sample;
  sample.reserve(PROBE_PIECES * PROBE_PIECE);
  for (size_t k = 0; k < PROBE_PIECES; ++k) {
    const size_t at = (size - PROBE_PIECE) * k / (PROBE_PIECES - 1);
    sample.insert(sample.end(), data + at, data + at + PROBE_PIECE);
  }
  return sample;
}

}  // namespace

const std::vector<Candidate>& standard_candidates() {
  // Method 11 wins on nearly everything but runs and tiny members, so the
  // others are limited to its size, and on long members probed first.
  static const std::vector<Candidate> all = {
      {RunLength, [](const uint8_t* d, size_t n, size_t limit) { return encode_run_length(d, n, limit); }, false,
       true},
      {LzwRle, [](const uint8_t* d, size_t n, size_t limit) { return encode_lzw(d, n, LZW_MAX_WIDTH, true, limit); },
       false, true},
      {Lzw13, [](const uint8_t* d, size_t n, size_t limit) { return encode_lzw(d, n, LZW_MAX_WIDTH, false, limit); },
       false, true},
      {AdaptiveLzw,
       [](const uint8_t* d, size_t n, size_t limit) { return encode_adaptive_lzw(d, n, nullptr, limit); }, false,
       true},
      {LzHuffman, [](const uint8_t* d, size_t n, size_t) { return encode_lz_huffman(d, n); }, true},
  };
  return all;
}

const std::vector<Candidate>& best_candidates() {
  // Every candidate is tried on every member.
  static const std::vector<Candidate> hardest = [] {
    std::vector<Candidate> c = standard_candidates();
    for (Candidate& x : c) {
      x.probed = false;
      if (x.method == LzHuffman)
        x.encode = [](const uint8_t* d, size_t n, size_t) { return encode_lz_huffman(d, n, LzHuffmanLevel::Best); };
    }
    return c;
  }();
  return hardest;
}

const std::vector<Candidate>& fast_candidates() {
  static const std::vector<Candidate> quick = [] {
    std::vector<Candidate> c;
    for (const Candidate& x : standard_candidates()) {
      if (x.method == LzwRle) continue;  // as slow as method 9, and seldom better
      c.push_back(x);
      if (x.method == LzHuffman)
        c.back().encode = [](const uint8_t* d, size_t n, size_t) { return encode_lz_huffman(d, n, LzHuffmanLevel::Fast); };
    }
    return c;
  }();
  return quick;
}

bool expand_stream(uint8_t method, const uint8_t* input, size_t input_size,
                   const std::function<bool(const uint8_t*, uint16_t)>& sink) {
  if (!method_supported(method) || input_size > MAX_COMPRESSED_SIZE) return false;
  struct Source {
    const uint8_t* input;
    size_t size, at;
    bool stored;
    const std::function<bool(const uint8_t*, uint16_t)>& sink;
  } source = {input, input_size, 0, method == Stored, sink};
  // Members may be checked on several threads at once: each expansion has a
  // workspace of its own. As in the stub, method 3's last literal carries
  // from one of its members to the next, here those of one thread.
  Bytes workspace(DECODER_WORKSPACE_PARAGRAPHS * 16u), output(BUFFER);
  thread_local RunLengthState run_length_state = {};

  MemberDriver driver = {};
  driver.context = &source;
  // Chunks are offered where they lie, except a stored member's, which is
  // its own output.
  driver.read = [](MemberDriver& d, uint16_t want) {
    Source& s = *static_cast<Source*>(d.context);
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(want, s.size - s.at));
    if (s.stored)
      std::memcpy(d.output, s.input + s.at, n);
    else
      d.input = s.input + s.at;
    s.at += n;
    return n;
  };
  driver.write = [](MemberDriver& d, uint16_t count) { return static_cast<Source*>(d.context)->sink(d.output, count); };
  driver.progress = [](MemberDriver&) {};
  driver.input_size = BUFFER;
  driver.output = output.data();
  driver.output_size = BUFFER;
  driver.workspace = workspace.data();
  driver.run_length = &run_length_state;
  // This expansion's own: members checked on other threads have theirs.
  std::unique_ptr<HostDecoderContext> context(new HostDecoderContext);
  driver.decoder_context = context.get();
  driver.compressed_size = static_cast<uint32_t>(input_size);
  const MemberEnd end = drive_member(driver, method);
  // As in the stub, a decoder that broke off leaves its output to the CRC.
  if (end == MemberEnd::Failed || !flush_output(driver)) return false;
  return end == MemberEnd::Complete;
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
  if (size == 0) return {};
  struct Result {
    size_t candidate;  // the earlier one wins a tie
    Bytes stream;
    bool checked;
  };
  std::vector<Result> results;

  // Encodes with the leading candidates or with the others, each result of
  // at most limit bytes joining results. The encoders share nothing: on
  // larger data this thread and, while a core is idle, one more take them
  // in turn. Small data is encoded on this thread alone, as starting a
  // thread would cost more than the encoding.
  const work_threads::AtWork at_work;
  // Probed candidates that their sample shows out of the running.
  std::vector<bool> dropped(candidates.size(), false);
  auto encode = [&](bool leads, size_t limit) {
    std::vector<size_t> chosen;
    for (size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].leads == leads && !dropped[i]) chosen.push_back(i);
    std::vector<Bytes> streams(chosen.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t k; (k = next++) < chosen.size();) streams[k] = candidates[chosen[k]].encode(data, size, limit);
    };
    work_threads::Helper helper;
    if (size >= PARALLEL_CANDIDATES_FROM && chosen.size() > 1) helper.start(work);
    work();
    helper.join();
    for (size_t k = 0; k < chosen.size(); ++k)
      if (!streams[k].empty() && streams[k].size() <= limit) results.push_back({chosen[k], std::move(streams[k]), false});
  };
  // The smallest result that decodes back; those smaller that do not are
  // passed to warn and dropped.
  auto smallest_good = [&]() -> Result* {
    std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) {
      return a.stream.size() != b.stream.size() ? a.stream.size() < b.stream.size() : a.candidate < b.candidate;
    });
    for (auto r = results.begin(); r != results.end();) {
      if (r->checked || decodes_back(candidates[r->candidate].method, r->stream, data, size)) {
        r->checked = true;
        return &*r;
      }
      warn(candidates[r->candidate].method);
      r = results.erase(r);
    }
    return nullptr;
  };

  // A stream must be smaller than the data, and the others no larger than
  // the best lead's: any candidate that gives up is beaten by it.
  size_t limit = size - 1;
  encode(true, limit);
  if (const Result* lead = smallest_good()) limit = lead->stream.size();
  if (size >= PROBE_FROM) {
    const Bytes sample = probe_sample(data, size);
    const size_t allowed = static_cast<size_t>(uint64_t{limit} * (100 + PROBE_MARGIN) / 100 * sample.size() / size);
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (candidates[i].leads || !candidates[i].probed) continue;
      const Bytes tried = candidates[i].encode(sample.data(), sample.size(), allowed);
      dropped[i] = tried.empty() || tried.size() > allowed;
    }
  }
  encode(false, limit);
  Result* best = smallest_good();
  if (!best) return {};
  return {candidates[best->candidate].method, std::move(best->stream)};
}

Encoded encode_forced(uint8_t method, const uint8_t* data, size_t size,
                      const std::vector<Candidate>& candidates) {
  Encoded result;
  if (size == 0 || method == Stored) return result;
  const work_threads::AtWork at_work;
  auto c = std::find_if(candidates.begin(), candidates.end(),
                        [method](const Candidate& x) { return x.method == method; });
  if (c != candidates.end()) result.stream = c->encode(data, size, NO_LIMIT);
  if (result.stream.empty())
    throw ToolError("method " + std::to_string(method) + " is not available");
  if (!decodes_back(method, result.stream, data, size))
    throw ToolError("method " + std::to_string(method) +
                    " gave data that does not expand back to the input");
  result.method = method;
  return result;
}

}  // namespace tool
