#include "encoders/adaptive_lzw_encoder.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "decoders/adaptive_lzw_state.h"
#include "encoders/run_length_encoder.h"

using namespace adaptive_lzw_codes;

namespace {

// The decoder's dictionary, kept by its own operations in a workspace of
// its layout, with a hash index from (prefix token, suffix byte) to the
// codes that hold that pair (more than one may). A phrase's string is its
// prefix's string plus its suffix, so walking the index from a literal
// follows exactly the chains the decoder will walk, also after replacements:
// an entry stored anew takes its children along under its new string, and
// entries cut off in a prefix loop can no longer be reached from any literal.
class Dictionary {
 public:
  Dictionary() {
    std::fill(std::begin(head_), std::end(head_), uint16_t{0});
    std::fill(std::begin(next_), std::end(next_), uint16_t{0});
    ws_.state.search_start = 1;
  }

  // A code for the string of `token` followed by `byte`, or 0.
  uint16_t child(int16_t token, uint8_t byte) const {
    for (uint16_t c = head_[bucket(token, byte)]; c; c = next_[c])
      if (ws_.prefix_token[c] == token && ws_.suffix_byte[c] == byte) return c;
    return 0;
  }

  // What the decoder does while decoding `token`, read with `last` the
  // highest code: a phrase's entries are marked used.
  void decode(int16_t token, uint16_t last) {
    uint16_t entries = MAX_PHRASE_CODE;
    if (token > 0) adaptive_lzw::walk(ws_, static_cast<uint16_t>(token), entries, last, [](uint8_t, uint16_t) {});
  }

  // The decoder's own search.
  uint16_t find_replacement() { return adaptive_lzw::find_replacement(ws_.age, ws_.state.search_start); }

  void store(uint16_t slot, bool in_use, int16_t prefix, uint8_t suffix) {
    if (in_use) unlink(slot);
    adaptive_lzw::store(ws_, slot, prefix, suffix);
    uint16_t& head = head_[bucket(prefix, suffix)];
    next_[slot] = head;
    head = slot;
  }

 private:
  static constexpr unsigned BUCKETS = 1u << 14;
  static unsigned bucket(int16_t token, uint8_t byte) {
    uint32_t key = static_cast<uint32_t>(token + 256) << 8 | byte;
    return (key * 2654435761u) >> (32 - 14);
  }
  void unlink(uint16_t slot) {
    uint16_t* link = &head_[bucket(ws_.prefix_token[slot], ws_.suffix_byte[slot])];
    while (*link != slot) link = &next_[*link];
    *link = next_[slot];
  }

  adaptive_lzw::Workspace ws_ = {};
  uint16_t head_[BUCKETS];         // chains of codes by (prefix, suffix)
  uint16_t next_[TABLE_ENTRIES];   // 0 ends a chain
};

}  // namespace

AdaptiveLzwTokenWriter::AdaptiveLzwTokenWriter() = default;

void AdaptiveLzwTokenWriter::put(int16_t token) {
  if (codes_.mode == LiteralRich) {
    if (token < 0)
      out_.put(static_cast<uint32_t>(~token & 0xFF) << 1, 9);
    else
      out_.put(static_cast<uint32_t>(token) << 1 | 1u, 1u + codes_.width);
  } else {
    out_.put(static_cast<uint32_t>(token + LITERAL_BIAS), codes_.width);
  }
  ++stats_.tokens;
  if (token > 0) ++stats_.phrase_tokens;
  replaced_ = false;
  if (!started_) {
    started_ = true;
    return;
  }
  const uint8_t mode = codes_.mode;
  replaced_ = !advance(codes_, history_, kinds_, token > 0);
  if (codes_.mode != mode)
    ++(codes_.mode == LiteralRich ? stats_.switches_to_literal_rich : stats_.switches_to_phrase_rich);
  if (replaced_) ++stats_.replacements;
}

std::vector<uint8_t> AdaptiveLzwTokenWriter::unterminated() const { return out_.snapshot(); }

std::vector<uint8_t> AdaptiveLzwTokenWriter::finish() {
  if (codes_.mode == LiteralRich)
    out_.put(1u, 1u + codes_.width);
  else
    out_.put(LITERAL_BIAS, codes_.width);
  return out_.finish();
}

std::vector<uint8_t> encode_adaptive_lzw(const uint8_t* data, size_t size) {
  return encode_adaptive_lzw(data, size, nullptr);
}

std::vector<uint8_t> encode_adaptive_lzw(const uint8_t* data, size_t size, AdaptiveLzwStats* stats,
                                         size_t limit) {
  const std::vector<uint8_t> r = encode_run_length(data, size);
  auto dict = std::make_unique<Dictionary>();
  AdaptiveLzwTokenWriter writer;
  writer.reserve(std::min(size, limit) + 16);  // seldom more than the data, and stopped at the limit
  int16_t previous = 0;
  size_t i = 0;
  while (i < r.size()) {
    // Greedy longest match over the dictionary as the decoder will hold it
    // when it reads this code: the entry the update after it stores is not
    // there yet.
    uint8_t first = r[i++];
    int16_t token = static_cast<int16_t>(~first);
    while (i < r.size()) {
      uint16_t c = dict->child(token, r[i]);
      if (!c) break;
      token = static_cast<int16_t>(c);
      ++i;
    }
    uint16_t before = writer.last_code();
    writer.put(token);
    if (writer.bytes() > limit) return {};
    dict->decode(token, before);
    if (previous != 0) {
      bool full = writer.replaced();
      uint16_t slot = full ? dict->find_replacement() : static_cast<uint16_t>(before + 1);
      dict->store(slot, full, previous, first);
    }
    previous = token;
  }
  std::vector<uint8_t> out = writer.finish();
  if (out.size() > limit) return {};
  if (stats) {
    *stats = writer.stats();
    stats->run_length_bytes = r.size();
  }
  return out;
}
