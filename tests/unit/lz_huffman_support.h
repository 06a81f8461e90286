// Test support for method 11: a bit writer that builds streams by hand, a
// plain bit-by-bit reference decoder to hold the fast decoder against, and a
// lock-step driver that offers both the same calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "decoders/dos16/lz_huffman_fast.h"
#include "decoders/lz_huffman.h"
#include "decoders/lz_huffman_state.h"

namespace lz_huffman {

using harness::Bytes;

// Codeword of each distance code, first bit taken in bit 0, as listed.
constexpr uint8_t DISTANCE_CODEWORD[64] = {
    0,   2,   4,   12,  1,   6,   10,  14,  17,  22,  26,  30,  5,   9,   13,  21,  25,  29,  37,  41,  45,  53,
    57,  61,  3,   7,   11,  19,  23,  27,  35,  39,  43,  51,  55,  59,  67,  71,  75,  83,  87,  91,  99,  103,
    107, 115, 119, 123, 15,  31,  47,  63,  79,  95,  111, 127, 143, 159, 175, 191, 207, 223, 239, 255};
inline unsigned distance_bits(unsigned c) { return c < 1 ? 3 : c < 4 ? 4 : c < 12 ? 5 : c < 24 ? 6 : c < 48 ? 7 : 8; }

inline unsigned low_bits_for(uint32_t produced) {
  uint32_t t = 60 + produced;
  if (t > 65535) t = 65535;
  if (t >= 8192) return 7;
  unsigned n = 0;
  while (n < 7 && (64u << n) <= t) ++n;
  return n;
}

struct BitWriter {
  Bytes bytes;
  uint32_t acc = 0;
  unsigned held = 0;
  void put(uint32_t value, unsigned width) {  // least significant bit first
    for (unsigned i = 0; i < width; ++i) {
      acc |= ((value >> i) & 1u) << held;
      if (++held == 8) {
        bytes.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        held = 0;
      }
    }
  }
  void put_bits(const std::string& bits) {  // "0110": in the order taken
    if (bits.empty()) throw std::logic_error("symbol not in the tree");
    for (char c : bits) put(c == '1' ? 1 : 0, 1);
  }
  Bytes finish() {
    Bytes out = bytes;
    if (held) out.push_back(static_cast<uint8_t>(acc));
    return out;
  }
};

// A member's code tree with a code for each of its symbols.
struct Tree {
  std::vector<uint16_t> values;  // the table as stored
  std::vector<std::string> code;  // by symbol, empty when absent

  // A balanced tree over the given symbols (at least two).
  static Tree balanced(const std::vector<unsigned>& symbols) { return make(symbols, false); }
  // Each symbol one bit deeper than the one before.
  static Tree chain(const std::vector<unsigned>& symbols) { return make(symbols, true); }

  static Tree make(const std::vector<unsigned>& symbols, bool chain) {
    Tree t;
    t.code.assign(512, "");
    size_t count = 2 * (symbols.size() - 1);
    t.values.assign(count, 0);
    size_t next = 0;
    // Children's pairs first, so the root's pair comes last.
    struct Rec {
      static uint16_t build(Tree& tr, const std::vector<unsigned>& syms, size_t lo, size_t hi, size_t count,
                            size_t& next, const std::string& prefix, bool ch) {
        if (hi - lo == 1) {
          tr.code[syms[lo]] = prefix;
          return static_cast<uint16_t>(count + syms[lo]);
        }
        size_t mid = ch ? lo + 1 : (lo + hi) / 2;
        uint16_t left = build(tr, syms, lo, mid, count, next, prefix + "0", ch);
        uint16_t right = build(tr, syms, mid, hi, count, next, prefix + "1", ch);
        size_t at = next;
        next += 2;
        tr.values[at] = left;
        tr.values[at + 1] = right;
        return static_cast<uint16_t>(at);
      }
    };
    size_t mid = chain ? 1 : symbols.size() / 2;
    uint16_t left = Rec::build(t, symbols, 0, mid, count, next, "0", chain);
    uint16_t right = Rec::build(t, symbols, mid, symbols.size(), count, next, "1", chain);
    t.values[count - 2] = left;
    t.values[count - 1] = right;
    return t;
  }

  // Header and table: node_count, value_width, values.
  void write_table(BitWriter& w, unsigned width = 0) const {
    if (width == 0) {
      width = 1;
      for (uint16_t v : values)
        while ((1u << width) <= v) ++width;
    }
    w.put(static_cast<uint32_t>(values.size()), 16);
    w.put(width, 8);
    for (uint16_t v : values) w.put(v, width);
  }
};

// Writes the codes of a member, tracking what the decoder will produce.
struct StreamBuilder {
  Tree tree;
  BitWriter w;
  Bytes expected;  // the output, without the leading spaces
  explicit StreamBuilder(const Tree& t) : tree(t) { tree.write_table(w); }
  void literal(uint8_t b) {
    w.put_bits(tree.code.at(b));
    expected.push_back(b);
  }
  void match(unsigned length, unsigned distance) {
    unsigned n = low_bits_for(static_cast<uint32_t>(expected.size()));
    unsigned c = (distance - 1) >> n, low = (distance - 1) & ((1u << n) - 1);
    w.put_bits(tree.code.at(length + 254));
    w.put(DISTANCE_CODEWORD[c], distance_bits(c));
    w.put(low, n);
    for (unsigned i = 0; i < length; ++i) {
      size_t at = expected.size();
      expected.push_back(distance > at ? 0x20 : expected[at - distance]);
    }
  }
  void end() { w.put_bits(tree.code.at(256)); }
  Bytes bytes() { return w.finish(); }
};

// The decoder as plainly as it can be written: a byte is taken when a step
// needs more bits than are held (two when a code walk finds none), one tree
// step per bit, the window updated on every return that is not the end, and
// at most eight zero bytes lent to distances at the end of the stream.
struct Reference {
  uint8_t window[8192];
  uint16_t table[629];
  unsigned node_count = 0, reach = 60, pending = 0, aux = 0, width = 0, pads = 8;
  uint32_t bits = 0;
  unsigned held = 0;
  int resume = 0;

  uint8_t expand(const uint8_t* in, uint16_t& available, uint8_t* out, uint16_t& room, uint16_t final) {
    size_t ip = 0;
    const size_t n_in = available;
    unsigned pos = 0;
    const unsigned lim = room;
    uint8_t done = 0;
    unsigned node = 0, length = 0, code = 0, nbits = 0;
    auto take = [&] {
      bits |= static_cast<uint32_t>(in[ip++]) << held;
      held += 8;
    };
    auto get = [&](unsigned k) {
      unsigned v = bits & ((1u << k) - 1);
      bits >>= k;
      held -= k;
      return v;
    };
    auto nbits_now = [&] {
      uint32_t t = reach + pos;
      if (t > 65535) t = 65535;
      if (t >= 8192) return 7u;
      if (t < 64) return 0u;
      unsigned q = t / 32, l = 0;
      while (q > 1) {
        q >>= 1;
        ++l;
      }
      return l;
    };
    switch (resume) {
      case 0:
        if (ip == n_in) goto table_short;
        aux = in[ip++];
        resume = 1;
        [[fallthrough]];
      case 1:
        if (ip == n_in) goto table_short;
        node_count = aux | (in[ip++] << 8);
        aux = node_count;
        resume = 2;
        if (node_count < 2 || node_count > 629) goto finish;
        [[fallthrough]];
      case 2:
        if (ip == n_in) goto table_short;
        width = in[ip++];
        resume = 3;
        if (width == 0 || width > 16) goto finish;
        [[fallthrough]];
      case 3:
        while (aux) {
          while (held < width) {
            if (ip == n_in) goto table_short;
            take();
          }
          table[node_count - aux] = static_cast<uint16_t>(get(width));
          --aux;
        }
        for (unsigned i = 0; i < node_count; ++i) {
          unsigned v = table[i];
          if (v < node_count) {
            if (v + 1 >= node_count) goto finish;
          } else {
            if (v - node_count > 509) goto finish;
            table[i] = static_cast<uint16_t>(0x8000 + v - node_count);
          }
        }
        std::memset(window, 0x20, sizeof window);
        goto symbol;
      case 4:
        node = pending;
        goto walk;
      case 5:
        goto symbol;
      case 6:
        length = pending;
        goto check_room;
      case 7:
        length = pending;
        if (lim <= length) goto suspend;
        goto distance;
      case 8:
        code = pending;
        length = aux & 0xFF;
        nbits = aux >> 8;
        if (lim <= length) goto suspend;
        goto low;
    }
  symbol:
    node = node_count - 2;
  walk:
    for (;;) {
      if (held == 0) {
        if (ip == n_in) {
          if (final) goto finish;
          pending = node;
          resume = 4;
          goto suspend;
        }
        take();
        if (ip < n_in) take();
      }
      unsigned e = table[node + get(1)];
      if (e & 0x8000) {
        unsigned sym = e & 0x7FFF;
        if (sym < 256) {
          out[pos++] = static_cast<uint8_t>(sym);
          if (pos == lim) {
            resume = 5;
            goto suspend;
          }
          goto symbol;
        }
        if (sym == 256) goto finish;
        length = sym - 254;
        goto check_room;
      }
      node = e;
    }
  check_room:
    if (lim - pos <= length) {
      pending = length;
      resume = 6;
      goto suspend;
    }
  distance:
    while (held < 8) {
      if (ip < n_in) {
        take();
      } else if (final) {
        if (pads-- == 0) goto finish;
        held += 8;
      } else {
        pending = length;
        resume = 7;
        goto suspend;
      }
    }
    code = 0;
    for (unsigned c = 0; c < 64; ++c)
      if ((bits & ((1u << distance_bits(c)) - 1)) == DISTANCE_CODEWORD[c]) code = c;
    get(distance_bits(code));
    nbits = nbits_now();
  low:
    while (held < nbits) {
      if (ip < n_in) {
        take();
      } else if (final) {
        if (pads-- == 0) goto finish;
        held += 8;
      } else {
        pending = code;
        aux = length | (nbits << 8);
        resume = 8;
        goto suspend;
      }
    }
    {
      unsigned d = (code << nbits) + get(nbits) + 1;
      for (unsigned i = 0; i < length; ++i, ++pos)
        out[pos] = pos >= d ? out[pos - d] : window[8192 - (d - pos)];
    }
    goto symbol;

  table_short:
    if (final) goto finish;
  suspend : {
    Bytes all(window, window + 8192);
    all.insert(all.end(), out, out + pos);
    std::memcpy(window, all.data() + all.size() - 8192, 8192);
  }
    goto leave;
  finish:
    done = 1;
  leave:
    reach = reach + pos > 65535 ? 65535 : reach + pos;
    available = static_cast<uint16_t>(ip);
    room = static_cast<uint16_t>(pos);
    return done;
  }
};

// Workspace as the stub has it: the whole shared block, a context of its
// own for the host build, and the block's tail as the 16-bit build's.
struct Workspace {
  std::vector<uint8_t> block = std::vector<uint8_t>(DECODER_WORKSPACE_PARAGRAPHS * 16u, 0);
  std::unique_ptr<HostDecoderContext> context = std::make_unique<HostDecoderContext>();
  std::unique_ptr<DecoderContext> tail = [this] {
    auto c = std::make_unique<DecoderContext>();
    lz_huffman::lend_workspace_tail(*c, block.data(), static_cast<uint16_t>(block.size()));
    return c;
  }();
  uint8_t* data() { return block.data(); }
  const lz_huffman::State& state() const { return *reinterpret_cast<const lz_huffman::State*>(block.data()); }
  uint16_t reach() const { return state().reach; }
  uint8_t resume_point() const { return state().resume_point; }
  uint8_t bit_count() const { return state().bit_count; }
};

// Fast: the host build with its context. Dos16: the core with the 16-bit
// build's fast path, its context the workspace's tail. Portable: the core
// alone.
enum class Build { Fast, Dos16, Portable };

inline harness::Decoder decoder(Workspace& ws, Build build = Build::Fast) {
  uint8_t* w = ws.data();
  DecoderContext* c = build == Build::Fast ? ws.context.get() : nullptr;
  if (build == Build::Portable)
    return {[w] { LzHuffmanDecoder::reset(w); },
            [w](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
              return LzHuffmanDecoder::expand_core(in, a, out, r, w, f);
            }};
  if (build == Build::Dos16)
    return {[w] { LzHuffmanDecoder::reset(w); },
            [w, t = ws.tail.get()](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
              return LzHuffmanDecoder::expand_dos16(in, a, out, r, w, f, t);
            }};
  return {[w] { LzHuffmanDecoder::reset(w); },
          [w, c](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
            return LzHuffmanDecoder::expand(in, a, out, r, w, f, c);
          }};
}

// Offers two decoders the same calls; returns the first difference (call,
// consumed, written, done, bytes), or "" when none.
inline std::string lockstep(harness::Decoder dec, harness::Decoder ref, const Bytes& stream,
                            const harness::Schedule& s, Bytes* output = nullptr, size_t max_calls = 1000000) {
  dec.reset();
  ref.reset();
  size_t ci = 0, ri = 0, total = 0, cpos = 0;
  Bytes chunk;
  uint16_t final = 0;
  auto read = [&] {
    size_t n = std::min<size_t>(s.chunks[ci++ % s.chunks.size()], stream.size() - total);
    chunk.assign(stream.begin() + static_cast<long>(total), stream.begin() + static_cast<long>(total + n));
    total += n;
    cpos = 0;
    final = (n == 0 || total == stream.size()) ? 1 : 0;
  };
  read();
  for (size_t call = 1; call <= max_calls; ++call) {
    uint16_t room = s.rooms[ri++ % s.rooms.size()];
    Bytes in(chunk.begin() + static_cast<long>(cpos), chunk.end());
    Bytes o1(room, 0xCD), o2(room, 0xCD);
    uint16_t a1 = static_cast<uint16_t>(in.size()), a2 = a1, r1 = room, r2 = room;
    uint8_t d1 = dec.expand(in.empty() ? nullptr : in.data(), a1, o1.data(), r1, final);
    uint8_t d2 = ref.expand(in.empty() ? nullptr : in.data(), a2, o2.data(), r2, final);
    std::string where = s.name + " call " + std::to_string(call) + ": ";
    if (a1 != a2) return where + "consumed " + std::to_string(a1) + " vs " + std::to_string(a2);
    if (r1 != r2) return where + "written " + std::to_string(r1) + " vs " + std::to_string(r2);
    if (d1 != d2) return where + "done " + std::to_string(d1) + " vs " + std::to_string(d2);
    // The bytes reported written; the rest of the room is the decoder's to
    // use (the buffers are exactly the room, so the sanitizer build catches a
    // write past it).
    if (!std::equal(o1.begin(), o1.begin() + r1, o2.begin())) {
      size_t i = 0;
      while (o1[i] == o2[i]) ++i;
      return where + "bytes differ from " + std::to_string(i) + " of " + std::to_string(r1);
    }
    if (output) output->insert(output->end(), o1.begin(), o1.begin() + r1);
    if (d1 == 1) return "";
    cpos += a1;
    if (cpos == chunk.size()) read();
  }
  return s.name + ": no end after " + std::to_string(max_calls) + " calls";
}

// The same against the plain reference decoder.
inline std::string lockstep(harness::Decoder dec, const Bytes& stream, const harness::Schedule& s,
                            Bytes* output = nullptr, size_t max_calls = 1000000) {
  std::shared_ptr<Reference> ref = std::make_shared<Reference>();
  harness::Decoder plain = {[ref] { *ref = Reference(); },
                            [ref](const uint8_t* in, uint16_t& a, uint8_t* out, uint16_t& r, uint16_t f) {
                              return ref->expand(in, a, out, r, f);
                            }};
  return lockstep(std::move(dec), std::move(plain), stream, s, output, max_calls);
}

}  // namespace lz_huffman
