// Method 11: a per-member code tree for literals, the end and match lengths;
// a fixed 64-code prefix code plus 0 to 7 plain bits for match distances;
// an 8,192-byte history that starts out as spaces.
//
// Two ways through the codes. The exact path takes input bytes one step at a
// time, the way the consumption counts are defined: a byte is taken when a
// step needs more bits than are held, two at once when a code walk finds the
// buffer empty. The fast path takes bytes ahead and decodes a whole code with
// one look-up, while `ref_count` follows how many bits the exact path would
// hold; before any return, and before the exact path takes over, the bytes
// taken ahead are given back. Both paths therefore give the same output, the
// same returns and the same consumption under every split of the input.
// On the host a bulk loop with a 64-bit buffer decodes most of a member; the
// 16-bit build goes code by code with a 32-bit buffer.
#include "decoders/lz_huffman.h"

#include <cstddef>
#include <cstring>

#if !defined(SFX_DOS16) && !defined(SFX_LZH_PORTABLE)
#define LZH_BULK_LOOP 1
#endif

namespace {

constexpr uint16_t WINDOW_SIZE = 8192;
constexpr uint16_t MAX_TABLE_ENTRIES = 629;
constexpr uint16_t REACH_START = 60;
constexpr uint16_t REACH_LIMIT = 65535;
constexpr uint16_t END_OF_STREAM = 256;
constexpr uint16_t LENGTH_BIAS = 254;
constexpr uint16_t MAX_SYMBOL = 509;
constexpr uint16_t LEAF_FLAG = 0x8000;
constexpr uint8_t SPACE_FILL = 0x20;
constexpr uint8_t MAX_VALUE_WIDTH = 16;

struct LzHuffmanState {
  uint8_t window[WINDOW_SIZE];  // the 8,192 bytes before this call's output
  uint16_t code_table[MAX_TABLE_ENTRIES];
  uint16_t node_count;
  uint16_t reach;  // 60 + bytes produced, capped at 65,535
  uint16_t bit_buffer;
  uint16_t pending;
  uint8_t resume_point;
  uint8_t bit_count;  // at most 15 between calls
  uint16_t aux;
};
static_assert(sizeof(LzHuffmanState) == LzHuffmanDecoder::WORKSPACE_SIZE, "state layout");
static_assert(offsetof(LzHuffmanState, code_table) == 8192 && offsetof(LzHuffmanState, node_count) == 9450 &&
                  offsetof(LzHuffmanState, reach) == 9452 && offsetof(LzHuffmanState, bit_buffer) == 9454 &&
                  offsetof(LzHuffmanState, pending) == 9456 && offsetof(LzHuffmanState, resume_point) == 9458 &&
                  offsetof(LzHuffmanState, bit_count) == 9459 && offsetof(LzHuffmanState, aux) == 9460,
              "state field offsets");

// Where each resume_point continues.
enum : uint8_t {
  AT_COUNT_LOW = 0,   // before the low byte of node_count
  AT_COUNT_HIGH = 1,  // aux: the low byte
  AT_WIDTH = 2,       // aux: node_count
  AT_VALUES = 3,      // pending: value_width; aux: values still to read
  AT_WALK = 4,        // pending: the node reached
  AT_ROOT = 5,        // a literal filled the room
  AT_MATCH = 6,       // pending: length; the room was too small
  AT_DISTANCE = 7,    // pending: length; the distance code needs a byte
  AT_LOW_BITS = 8,    // pending: distance code; aux: length | n << 8
};

// Look-up of the next LOOKUP_BITS bits, rebuilt with each table, behind the
// state in the workspace. An entry holds the bits it decodes (DROP), the
// first symbol and its code's length, and, where a second code fits in the
// same bits and both are literals, the second literal (PAIR). LONG_CODE marks
// bits that begin a code longer than LOOKUP_BITS.
constexpr unsigned LOOKUP_BITS = 12;
constexpr uint16_t LOOKUP_SIZE = 1u << LOOKUP_BITS;
constexpr uint16_t LOOKUP_OFFSET = 9472;
constexpr uint32_t DROP_MASK = 0x3F;         // bits 0-5
constexpr uint32_t PAIR = 0x40;              // bit 6
constexpr uint32_t LONG_CODE = 0x80;         // bit 7
constexpr unsigned SYMBOL_SHIFT = 8;         // bits 8-16
constexpr unsigned SECOND_SHIFT = 17;        // bits 17-24
constexpr unsigned FIRST_LENGTH_SHIFT = 25;  // bits 25-28

constexpr uint32_t single_entry(uint32_t symbol, uint32_t length) {
  return length | (symbol << SYMBOL_SHIFT) | (length << FIRST_LENGTH_SHIFT);
}

// Zero bytes lent to distances at the end of the stream. A valid stream needs
// at most two; zero bits can otherwise decode as matches whose distances need
// more zeros, without end. The count lives behind the state.
constexpr uint16_t PAD_BUDGET_OFFSET = 9462;
constexpr uint8_t PAD_BUDGET = 8;
static_assert(LOOKUP_OFFSET > PAD_BUDGET_OFFSET && PAD_BUDGET_OFFSET >= sizeof(LzHuffmanState) &&
                  LOOKUP_OFFSET % 16 == 0,
              "look-up behind the state");
static_assert(LOOKUP_OFFSET + LOOKUP_SIZE * 4u <= DECODER_WORKSPACE_PARAGRAPHS * 16u, "look-up fits the workspace");
static_assert(MAX_SYMBOL < 512 && 2 * LOOKUP_BITS <= DROP_MASK, "look-up entry packing");

// --- The fixed distance code ----------------------------------------------

constexpr uint8_t distance_code_bits(unsigned c) {
  return c < 1 ? 3 : c < 4 ? 4 : c < 12 ? 5 : c < 24 ? 6 : c < 48 ? 7 : 8;
}

struct DistanceCode {
  uint8_t bits[64];
  uint8_t codeword[64];  // first bit taken in bit 0
  uint8_t lookup[256];
#if defined(LZH_BULK_LOOP)
  uint16_t decode[256];  // code | its length << 8: one load in the bulk loop
  constexpr DistanceCode() : bits(), codeword(), lookup(), decode() {
#else
  constexpr DistanceCode() : bits(), codeword(), lookup() {
#endif
    // Canonical code for these lengths, read first bit as the high bit; each
    // length's codewords then go, bit-reversed, to its codes in ascending order.
    unsigned next = 0, first = 0;
    for (unsigned len = 3; len <= 8; ++len) {
      unsigned count = 0;
      while (first + count < 64 && distance_code_bits(first + count) == len) ++count;
      uint8_t reversed[24] = {};
      for (unsigned k = 0; k < count; ++k) {
        unsigned canon = next + k, r = 0;
        for (unsigned b = 0; b < len; ++b) r |= ((canon >> b) & 1u) << (len - 1 - b);
        reversed[k] = static_cast<uint8_t>(r);
      }
      for (unsigned a = 0; a < count; ++a)  // sort ascending
        for (unsigned b = a + 1; b < count; ++b)
          if (reversed[b] < reversed[a]) {
            uint8_t t = reversed[a];
            reversed[a] = reversed[b];
            reversed[b] = t;
          }
      for (unsigned k = 0; k < count; ++k) {
        bits[first + k] = static_cast<uint8_t>(len);
        codeword[first + k] = reversed[k];
      }
      next = (next + count) << 1;
      first += count;
    }
    for (unsigned i = 0; i < 256; ++i)
      for (unsigned c = 0; c < 64; ++c)
        if ((i & ((1u << bits[c]) - 1)) == codeword[c]) lookup[i] = static_cast<uint8_t>(c);
#if defined(LZH_BULK_LOOP)
    for (unsigned i = 0; i < 256; ++i) decode[i] = static_cast<uint16_t>(lookup[i] | (bits[lookup[i]] << 8));
#endif
  }
};

constexpr DistanceCode DISTANCE_CODE;
constexpr const uint8_t (&DISTANCE_CODE_BITS)[64] = DISTANCE_CODE.bits;
constexpr const uint8_t (&DISTANCE_LOOKUP)[256] = DISTANCE_CODE.lookup;

constexpr uint8_t LISTED_CODEWORDS[64] = {
    0,   2,   4,   12,  1,   6,   10,  14,  17,  22,  26,  30,  5,   9,   13,  21,  25,  29,  37,  41,  45,  53,
    57,  61,  3,   7,   11,  19,  23,  27,  35,  39,  43,  51,  55,  59,  67,  71,  75,  83,  87,  91,  99,  103,
    107, 115, 119, 123, 15,  31,  47,  63,  79,  95,  111, 127, 143, 159, 175, 191, 207, 223, 239, 255};

constexpr bool distance_code_matches_list() {
  for (unsigned c = 0; c < 64; ++c)
    if (DISTANCE_CODE.codeword[c] != LISTED_CODEWORDS[c] || DISTANCE_LOOKUP[LISTED_CODEWORDS[c]] != c) return false;
  // Complete: every 8-bit number decodes to the one code matching its low bits.
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = DISTANCE_LOOKUP[i];
    if ((i & ((1u << DISTANCE_CODE_BITS[c]) - 1)) != DISTANCE_CODE.codeword[c]) return false;
  }
  return true;
}
static_assert(distance_code_matches_list(), "distance codewords");
static_assert(DISTANCE_CODE_BITS[0] == 3 && DISTANCE_CODE_BITS[3] == 4 && DISTANCE_CODE_BITS[11] == 5 &&
                  DISTANCE_CODE_BITS[23] == 6 && DISTANCE_CODE_BITS[47] == 7 && DISTANCE_CODE_BITS[63] == 8,
              "distance code lengths");

// Low bits of a distance for t = reach + bytes written in this call: the
// fewest for which 64 << n exceeds t, at most 7.
inline unsigned low_bit_count(uint32_t t) {
  if (t >= 4096) return 7;
  unsigned n = 0;
  for (t >>= 6; t != 0; t >>= 1) ++n;
  return n;
}

// --- Bits ------------------------------------------------------------------

#if defined(SFX_DOS16) || defined(SFX_LZH_PORTABLE)
using BitWord = uint32_t;
#else
using BitWord = uint64_t;
#endif
constexpr unsigned WORD_BITS = sizeof(BitWord) * 8;

// Builds the code look-up by a depth-first pass over the tree, LOOKUP_BITS
// deep at most: each leaf fills its 2^(LOOKUP_BITS - depth) entries once, so
// the work is bounded by the table size even for a table with loops. Then
// literals whose bits leave room for another literal's code become pairs.
void build_lookup(const uint16_t* table, uint16_t root, uint32_t* lookup) {
  struct Item {
    uint16_t node, prefix;
    uint8_t depth;
  } stack[2 * LOOKUP_BITS + 2];
  unsigned top = 0;
  stack[top++] = {root, 0, 0};
  while (top != 0) {
    Item it = stack[--top];
    for (unsigned b = 0; b < 2; ++b) {
      uint16_t x = table[it.node + b];
      uint16_t prefix = static_cast<uint16_t>(it.prefix | (b << it.depth));
      unsigned depth = it.depth + 1u;
      if (x & LEAF_FLAG) {
        uint32_t e = single_entry(x & 0x1FFu, depth);
        for (unsigned i = prefix; i < LOOKUP_SIZE; i += 1u << depth) lookup[i] = e;
      } else if (depth == LOOKUP_BITS) {
        lookup[prefix] = LONG_CODE;
      } else {
        stack[top++] = {x, prefix, static_cast<uint8_t>(depth)};
      }
    }
  }
  // Entry i >> n holds the next code when it is no longer than the bits left;
  // pairs keep their first symbol and length, so the order does not matter.
  for (unsigned i = 0; i < LOOKUP_SIZE; ++i) {
    uint32_t e = lookup[i];
    uint32_t n = e & DROP_MASK, sym = (e >> SYMBOL_SHIFT) & 0x1FF;
    if ((e & LONG_CODE) || sym > 255 || n >= LOOKUP_BITS) continue;
    uint32_t next = lookup[i >> n];
    uint32_t n2 = (next >> FIRST_LENGTH_SHIFT) & 0xF, sym2 = (next >> SYMBOL_SHIFT) & 0x1FF;
    if ((next & LONG_CODE) || sym2 > 255 || n + n2 > LOOKUP_BITS) continue;
    lookup[i] = (n + n2) | PAIR | (sym << SYMBOL_SHIFT) | (sym2 << SECOND_SHIFT) | (n << FIRST_LENGTH_SHIFT);
  }
}

// Checks and converts a table just read; false for one no valid stream has.
bool finish_table(uint16_t* table, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t v = table[i];
    if (v < count) {
      if (v + 1u >= count) return false;  // its bit-1 branch would lie behind the table
    } else {
      uint16_t symbol = static_cast<uint16_t>(v - count);
      if (symbol > MAX_SYMBOL) return false;
      table[i] = static_cast<uint16_t>(LEAF_FLAG | symbol);
    }
  }
  return true;
}

#if !defined(SFX_DOS16)
// Copies n bytes forward in steps of at most eight, the last step ending
// exactly at the end; no step may overlap its own source (a distance of
// eight or more, or disjoint blocks).
inline void copy_forward(uint8_t* dst, const uint8_t* src, unsigned n) {
  if (n >= 8) {
    unsigned i = 0;
    for (; i + 8 < n; i += 8) std::memcpy(dst + i, src + i, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    dst[0] = src[0];
    if (n > 1) dst[1] = src[1];
    if (n > 2) dst[2] = src[2];
  }
}
#endif

// Copies a match of `length` bytes to `pos` from `distance` back, taking
// what lies before this call's output from the window. Writes nothing past
// the match: bytes of the room behind it stay as they were.
inline void copy_match(uint8_t SFX_OUT* out, unsigned pos, unsigned length, unsigned distance,
                       const uint8_t* window) {
  uint8_t SFX_OUT* dst = out + pos;
  if (distance > pos) {
    unsigned back = distance - pos;  // 1..8,192 before this call's output
    unsigned part = back < length ? back : length;
    const uint8_t* src = window + (WINDOW_SIZE - back);
#if defined(SFX_DOS16)
    for (unsigned i = 0; i < part; ++i) dst[i] = src[i];
#else
    copy_forward(dst, src, part);
#endif
    dst += part;
    length -= part;
    if (length == 0) return;
  }
  const uint8_t SFX_OUT* src = dst - distance;
#if !defined(SFX_DOS16)
  if (distance >= 16 && length >= 16) {
    // Sixteen at a time, the last step ending exactly at the end.
    typedef uint8_t Block __attribute__((vector_size(16)));
    Block v;
    unsigned i = 0;
    for (; i + 16 < length; i += 16) {
      std::memcpy(&v, src + i, 16);
      std::memcpy(dst + i, &v, 16);
    }
    std::memcpy(&v, src + length - 16, 16);
    std::memcpy(dst + length - 16, &v, 16);
    return;
  }
  if (distance >= 8) {
    copy_forward(dst, src, length);
    return;
  }
  if (distance == 1) {
    std::memset(dst, *src, length);
    return;
  }
  if (length > 16) {
    // A short period: its first repeats byte by byte up to a whole number
    // of periods of at least eight, then the same pattern that far back.
    const unsigned period = distance * ((8 + distance - 1) / distance);
    for (unsigned i = 0; i < period; ++i) dst[i] = src[i];
    copy_forward(dst + period, dst, length - period);
    return;
  }
#endif
  for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
}

#if defined(LZH_BULK_LOOP)
// Where the codes stand: the bit buffer, the bits the exact path would
// hold, the input, the output written in this call, and the length of a
// match that did not fit.
struct Cursor {
  BitWord bits;
  unsigned count;
  int ref_count;
  const uint8_t SFX_IN* in;
  unsigned pos;
  unsigned length;
};

enum FastStop : uint8_t { FAST_MARGIN, FAST_END, FAST_ROOM_FULL, FAST_MATCH_WAITS };

// The bulk of a member: with 8 input bytes left (64 stream bits) no code and
// no distance runs short, so the look-up stands in for the walk. Stops before
// a long code or once the margin is gone (FAST_MARGIN), after the end code,
// after a literal that fills the room, or before a match that does not fit.
// Kept out of line so that its state stays in registers.
__attribute__((noinline)) uint8_t fast_codes(Cursor& cur, const uint8_t SFX_IN* in_end, uint8_t SFX_OUT* output, unsigned limit,
                   const uint32_t* lookup, const uint8_t* window, unsigned reach) {
  BitWord bits = cur.bits;
  unsigned count = cur.count;
  int ref_count = cur.ref_count;
  const uint8_t SFX_IN* in = cur.in;
  unsigned pos = cur.pos;  // below limit throughout
  uint8_t stop = FAST_MARGIN;
  while (in_end - in >= 8) {
    {  // 56 to 63 bits after: enough for a code and a distance. Every time,
       // so that no branch hangs on how many bits the last code took.
      uint64_t w;
      std::memcpy(&w, in, 8);
      bits |= w << count;
      in += (63 - count) >> 3;
      count |= 56;
    }
    const uint32_t e = lookup[bits & (LOOKUP_SIZE - 1)];
    if (e & LONG_CODE) break;
    unsigned n = e & DROP_MASK;
    const unsigned sym = (e >> SYMBOL_SHIFT) & 0x1FF;
    if (e & PAIR) {
      if (limit - pos >= 2) {
        bits >>= n;
        count -= n;
        // The exact walk takes two bytes whenever it finds the buffer
        // empty: modulo 16 that is one subtraction, for one code or two.
        ref_count = (ref_count - static_cast<int>(n)) & 15;
        output[pos] = static_cast<uint8_t>(sym);
        output[pos + 1] = static_cast<uint8_t>(e >> SECOND_SHIFT);
        pos += 2;
        if (pos == limit) {
          stop = FAST_ROOM_FULL;
          break;
        }
        continue;
      }
      n = (e >> FIRST_LENGTH_SHIFT) & 0xF;  // room for the first literal only
    }
    bits >>= n;
    count -= n;
    ref_count = (ref_count - static_cast<int>(n)) & 15;
    if (sym < 256) {
      output[pos++] = static_cast<uint8_t>(sym);
      if (pos == limit) {
        stop = FAST_ROOM_FULL;
        break;
      }
      continue;
    }
    if (sym == END_OF_STREAM) {
      stop = FAST_END;
      break;
    }
    const unsigned len = sym - LENGTH_BIAS;
    if (limit - pos <= len) {
      cur.length = len;
      stop = FAST_MATCH_WAITS;
      break;
    }
    const uint32_t t = static_cast<uint32_t>(reach) + pos;
    const unsigned nb = t >= 4096 ? 7 : low_bit_count(t);
    const unsigned dc = DISTANCE_CODE.decode[bits & 0xFF];
    const unsigned c = dc & 0xFF, cb = dc >> 8;
    // The exact path tops up to 8 bits for the code, then to nb bits.
    ref_count += static_cast<int>(ref_count < 8) << 3;
    ref_count -= static_cast<int>(cb);
    ref_count += static_cast<int>(ref_count < static_cast<int>(nb)) << 3;
    ref_count -= static_cast<int>(nb);
    const unsigned low = static_cast<unsigned>(bits >> cb) & ((1u << nb) - 1);
    bits >>= cb + nb;
    count -= cb + nb;
    const unsigned distance = (c << nb) + low + 1;
    if (distance <= pos && distance >= 16 && limit - pos - len >= 16) {
      // Within this call's output, sixteen bytes a step with no branch on
      // the length: up to fifteen bytes past the match are written too, all
      // within the room and rewritten by what follows (the room is the
      // caller's to be written; only the reported count is output).
      uint8_t SFX_OUT* dst = output + pos;
      const uint8_t SFX_OUT* src = dst - distance;
      typedef uint8_t Block __attribute__((vector_size(16)));
      Block v;
      unsigned i = 0;
      do {
        std::memcpy(&v, src + i, 16);
        std::memcpy(dst + i, &v, 16);
        i += 16;
      } while (i < len);
    } else {
      copy_match(output, pos, len, distance, window);
    }
    pos += len;
  }
  cur.bits = bits;
  cur.count = count;
  cur.ref_count = ref_count;
  cur.in = in;
  cur.pos = pos;
  return stop;
}
#endif

}  // namespace

void LzHuffmanDecoder::reset(uint8_t* workspace) {
  LzHuffmanState& s = *reinterpret_cast<LzHuffmanState*>(workspace);
  s.node_count = 0;
  s.reach = REACH_START;
  s.resume_point = AT_COUNT_LOW;
  s.bit_count = 0;
  s.aux = 0;
  workspace[PAD_BUDGET_OFFSET] = PAD_BUDGET;
}

uint8_t LzHuffmanDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                 uint16_t& room, uint8_t* workspace, uint16_t final) {
  LzHuffmanState& s = *reinterpret_cast<LzHuffmanState*>(workspace);
  const uint32_t* lookup = reinterpret_cast<const uint32_t*>(workspace + LOOKUP_OFFSET);
  const uint8_t SFX_IN* in = input;
  const uint8_t SFX_IN* const in_end = input + available;
  const unsigned limit = room;
  unsigned pos = 0;  // bytes written in this call

  // Valid bits in `bits`; above them lie input bits not yet taken, or zeros.
  // bit_buffer keeps whatever an earlier member left above bit_count.
  unsigned count = s.bit_count & 15u;
  BitWord bits = s.bit_buffer & ((1u << count) - 1);
  int ref_count = static_cast<int>(count);  // bits the exact path would hold
  uint8_t done = 0;
  unsigned node = 0, length = 0, code = 0, low_bits = 0, symbol = 0;

  // Takes bytes ahead while they fit (fast path only).
  auto fill = [&] {
#if !defined(SFX_DOS16) && !defined(SFX_LZH_PORTABLE)
    if (in_end - in >= 8) {
      uint64_t w;
      std::memcpy(&w, in, 8);
      bits |= w << count;
      in += (63 - count) >> 3;
      count |= 56;
      return;
    }
#endif
    while (count <= WORD_BITS - 8 && in != in_end) {
      bits |= static_cast<BitWord>(*in++) << count;
      count += 8;
    }
  };
  auto take_byte = [&] {
    bits |= static_cast<BitWord>(*in++) << count;
    count += 8;
  };
  // Gives back the bytes taken ahead: afterwards `count` is what the exact
  // path holds and `in` is where it stands. The two counts differ by whole
  // bytes; with a 32-bit buffer the exact path may also be a byte ahead.
  auto sync = [&] {
    const unsigned target = static_cast<unsigned>(ref_count);
    if (count >= target) {
      in -= (count - target) >> 3;
      count = target;
    } else {
      while (count < target) take_byte();
    }
  };
  auto drop = [&](unsigned n) {
    bits >>= n;
    count -= n;
  };
  // Stream bits left from here: held plus not yet taken.
  auto bits_left = [&] { return static_cast<uint32_t>(in_end - in) * 8u + count; };

  if (limit == 0) goto suspend;  // nowhere to put a byte

  switch (s.resume_point) {
    case AT_COUNT_LOW:
      if (in == in_end) goto out_of_input;
      s.aux = *in++;
      s.resume_point = AT_COUNT_HIGH;
      // fall through
    case AT_COUNT_HIGH:
      if (in == in_end) goto out_of_input;
      s.node_count = static_cast<uint16_t>(s.aux | (*in++ << 8));
      s.aux = s.node_count;
      s.resume_point = AT_WIDTH;
      if (s.node_count < 2 || s.node_count > MAX_TABLE_ENTRIES) goto damaged;
      // fall through
    case AT_WIDTH:
      if (in == in_end) goto out_of_input;
      s.pending = *in++;
      s.resume_point = AT_VALUES;
      if (s.pending == 0 || s.pending > MAX_VALUE_WIDTH) goto damaged;
      // fall through
    case AT_VALUES: {
      const unsigned width = s.pending;
      const BitWord mask = (static_cast<BitWord>(1) << width) - 1;
      while (s.aux != 0) {
        while (count < width) {
          if (in == in_end) goto out_of_input;
          take_byte();
        }
        s.code_table[s.node_count - s.aux] = static_cast<uint16_t>(bits & mask);
        drop(width);
        --s.aux;
      }
      ref_count = static_cast<int>(count);
      if (!finish_table(s.code_table, s.node_count)) goto damaged;
      std::memset(s.window, SPACE_FILL, WINDOW_SIZE);
      build_lookup(s.code_table, static_cast<uint16_t>(s.node_count - 2),
                   reinterpret_cast<uint32_t*>(workspace + LOOKUP_OFFSET));
      goto next_symbol;
    }
    case AT_WALK:
      node = s.pending;
      goto walk;
    case AT_ROOT:
      goto next_symbol;
    case AT_MATCH:
      length = s.pending;
      goto have_length;
    // A match waiting for its distance was started in a room large enough;
    // a caller that now offers less gets nothing until it offers more.
    case AT_DISTANCE:
      length = s.pending;
      if (limit <= length) goto suspend;
      goto exact_distance;
    case AT_LOW_BITS:
      code = s.pending;
      length = s.aux & 0xFF;
      low_bits = s.aux >> 8;
      if (limit <= length) goto suspend;
      goto exact_low_bits;
    default:
      goto damaged;
  }

next_symbol:
  for (;;) {
#if defined(LZH_BULK_LOOP)
    {
      Cursor cur{bits, count, ref_count, in, pos, 0};
      const uint8_t stop = fast_codes(cur, in_end, output, limit, lookup, s.window, s.reach);
      bits = cur.bits;
      count = cur.count;
      ref_count = cur.ref_count;
      in = cur.in;
      pos = cur.pos;
      if (stop == FAST_END) goto finished;
      if (stop == FAST_ROOM_FULL) {
        s.resume_point = AT_ROOT;
        goto suspend;
      }
      if (stop == FAST_MATCH_WAITS) {
        length = cur.length;
        goto have_length;
      }
    }
#endif

    // With 32 stream bits left the exact path cannot run short in one code of
    // up to LOOKUP_BITS bits, so the look-up may stand in for the walk.
    if (bits_left() >= 32) {
      if (count < LOOKUP_BITS) fill();
      uint32_t e = lookup[bits & (LOOKUP_SIZE - 1)];
      if (e & LONG_CODE) goto exact_symbol;
      unsigned n = (e >> FIRST_LENGTH_SHIFT) & 0xF;  // one code at a time here
      symbol = (e >> SYMBOL_SHIFT) & 0x1FF;
      drop(n);
      ref_count = (ref_count - static_cast<int>(n)) & 15;  // +16 when the exact walk took two bytes
    } else {
    exact_symbol:
      sync();
      node = static_cast<uint16_t>(s.node_count - 2);
    walk:
      for (;;) {
        if (count == 0) {
          if (in == in_end) {
            ref_count = 0;
            if (final) goto finished;
            s.pending = static_cast<uint16_t>(node);
            s.resume_point = AT_WALK;
            goto suspend;
          }
          take_byte();
          if (in != in_end) take_byte();
        }
        uint16_t x = s.code_table[node + (bits & 1)];
        drop(1);
        if (x & LEAF_FLAG) {
          symbol = x & 0x7FFF;
          break;
        }
        node = x;
      }
      ref_count = static_cast<int>(count);
    }

    if (symbol < 256) {
      output[pos++] = static_cast<uint8_t>(symbol);
      if (pos == limit) {
        s.resume_point = AT_ROOT;
        goto suspend;
      }
      continue;
    }
    if (symbol == END_OF_STREAM) goto finished;
    length = symbol - LENGTH_BIAS;

  have_length:
    if (limit - pos <= length) {
      s.pending = static_cast<uint16_t>(length);
      s.resume_point = AT_MATCH;
      goto suspend;
    }
    {
      uint32_t t = static_cast<uint32_t>(s.reach) + pos;
      low_bits = low_bit_count(t > REACH_LIMIT ? REACH_LIMIT : t);
    }
    // With 24 stream bits left the exact path takes at most what is there.
    if (count < 16) fill();
    if (bits_left() >= 24) {
      code = DISTANCE_LOOKUP[bits & 0xFF];
      unsigned cb = DISTANCE_CODE_BITS[code];
      if (ref_count < 8) ref_count += 8;
      ref_count -= static_cast<int>(cb);
      if (ref_count < static_cast<int>(low_bits)) ref_count += 8;
      ref_count -= static_cast<int>(low_bits);
      unsigned low = static_cast<unsigned>(bits >> cb) & ((1u << low_bits) - 1);
      drop(cb + low_bits);
      copy_match(output, pos, length, (code << low_bits) + low + 1, s.window);
      pos += length;
      continue;
    }

    sync();
  exact_distance:
    // Eight bits are looked at, though the code may be shorter; at the end
    // of the stream missing bytes read as zeros.
    while (count < 8) {
      if (in != in_end) {
        take_byte();
      } else if (final) {
        if (workspace[PAD_BUDGET_OFFSET]-- == 0) goto padded_out;
        count += 8;
      } else {
        ref_count = static_cast<int>(count);
        s.pending = static_cast<uint16_t>(length);
        s.resume_point = AT_DISTANCE;
        goto suspend;
      }
    }
    code = DISTANCE_LOOKUP[bits & 0xFF];
    drop(DISTANCE_CODE_BITS[code]);
    {
      uint32_t t = static_cast<uint32_t>(s.reach) + pos;
      low_bits = low_bit_count(t > REACH_LIMIT ? REACH_LIMIT : t);
    }
  exact_low_bits:
    while (count < low_bits) {
      if (in != in_end) {
        take_byte();
      } else if (final) {
        if (workspace[PAD_BUDGET_OFFSET]-- == 0) goto padded_out;
        count += 8;
      } else {
        ref_count = static_cast<int>(count);
        s.pending = static_cast<uint16_t>(code);
        s.aux = static_cast<uint16_t>(length | (low_bits << 8));
        s.resume_point = AT_LOW_BITS;
        goto suspend;
      }
    }
    {
      unsigned low = static_cast<unsigned>(bits) & ((1u << low_bits) - 1);
      drop(low_bits);
      ref_count = static_cast<int>(count);
      copy_match(output, pos, length, (code << low_bits) + low + 1, s.window);
      pos += length;
    }
  }

out_of_input:  // inside the table
  ref_count = static_cast<int>(count);
  if (final) goto finished;
  goto suspend;

padded_out:  // zeros decoding as more zeros: no valid stream gets here
  workspace[PAD_BUDGET_OFFSET] = 0;
damaged:  // a table no valid stream has: end the member, the CRC reports it
  ref_count = static_cast<int>(count);
  goto finished;

suspend:
  sync();
  {
    // Bring the window up to date: it ends with this call's last bytes.
    unsigned m = pos;
    if (m != 0) {
      std::memmove(s.window, s.window + m, WINDOW_SIZE - m);
#if defined(SFX_DOS16)
      for (unsigned i = 0; i < m; ++i) s.window[WINDOW_SIZE - m + i] = output[i];
#else
      std::memcpy(s.window + WINDOW_SIZE - m, output, m);
#endif
    }
  }
  s.bit_buffer = static_cast<uint16_t>(bits & ((static_cast<BitWord>(1) << count) - 1));
  s.bit_count = static_cast<uint8_t>(count);
  goto leave;

finished:
  sync();  // the bytes taken count as consumed; those taken ahead do not
  done = 1;

leave : {
  uint32_t r = static_cast<uint32_t>(s.reach) + pos;
  s.reach = static_cast<uint16_t>(r > REACH_LIMIT ? REACH_LIMIT : r);
}
  available = static_cast<uint16_t>(in - input);
  room = static_cast<uint16_t>(pos);
  return done;
}
