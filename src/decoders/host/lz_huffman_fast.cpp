// Method 11's host fast path, beside the portable core (lz_huffman.cpp).
//
// Entry conditions (HostFastPath::enters), the last two checked again
// before every code:
//   - at a code's root, with at most 15 bits held (the core's budget);
//   - the context holds this workspace's code look-up;
//   - 8 input bytes left (64 stream bits): no code of the look-up and no
//     distance runs short, so the core's byte-by-byte taking cannot differ;
//   - room for another byte.
// It stops before a code longer than the look-up, after the end code, after
// a literal that fills the room, and before a match that does not fit; the
// core takes over from there.
//
// It takes bytes ahead, while `ref_count` follows how many bits the core
// would hold; on the way out the bytes taken ahead are given back, so the
// core goes on with exactly its own bits, input and output.
#include "decoders/host/lz_huffman_fast.h"

#include <cstring>

#include "decoders/lz_huffman_lookup.h"

namespace lz_huffman {
namespace {

// After a refill 56 to 63 bits are held: a code of the look-up, a distance
// code and its low bits take at most 12 + 8 + 7.
static_assert(LOOKUP_BITS + DISTANCE_PEEK_BITS + MAX_LOW_BITS <= 56, "one refill serves a code and its distance");
static_assert(sizeof(State) - offsetof(State, window) - WINDOW_SIZE >= 15,
              "a 16-byte read from the window stays in the state");

// A distance code and its length in one load.
struct DistanceDecode {
  uint16_t entry[256];  // code | its length << 8
  constexpr DistanceDecode() : entry() {
    for (unsigned i = 0; i < 256; ++i) {
      const unsigned c = DISTANCE_LOOKUP.code[i];
      entry[i] = static_cast<uint16_t>(c | (DISTANCE_LOOKUP.bits[c] << 8));
    }
  }
};
constexpr DistanceDecode DISTANCE_DECODE;

typedef uint8_t Block __attribute__((vector_size(16)));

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

// The core's copy_match in blocks: the same bytes, nothing written past the
// match.
inline void copy_match(uint8_t* out, unsigned pos, unsigned length, unsigned distance, const uint8_t* window) {
  uint8_t* dst = out + pos;
  if (distance > pos) {
    const unsigned back = distance - pos;  // 1..8,192 before this call's output
    const unsigned part = back < length ? back : length;
    copy_forward(dst, window + (WINDOW_SIZE - back), part);
    dst += part;
    length -= part;
    if (length == 0) return;
  }
  const uint8_t* src = dst - distance;
  if (distance >= 16 && length >= 16) {
    // Sixteen at a time, the last step ending exactly at the end.
    Block v;
    unsigned i = 0;
    for (; i + 16 < length; i += 16) {
      std::memcpy(&v, src + i, 16);
      std::memcpy(dst + i, &v, 16);
    }
    std::memcpy(&v, src + length - 16, 16);
    std::memcpy(dst + length - 16, &v, 16);
  } else if (distance >= 8) {
    copy_forward(dst, src, length);
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else if (length > 16) {
    // A short period: its first repeats byte by byte up to a whole number
    // of periods of at least eight, then the same pattern that far back.
    const unsigned period = distance * ((8 + distance - 1) / distance);
    for (unsigned i = 0; i < period; ++i) dst[i] = src[i];
    copy_forward(dst + period, dst, length - period);
  } else {
    for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
  }
}

}  // namespace

void HostFastPath::prepare(uint8_t* workspace, DecoderContext* context) {
  if (context == nullptr) return;
  if (Lookup* lookup = context->claim_fitting<Lookup>(CacheContent::LzHuffmanLookup, workspace)) {
    build_lookup(*reinterpret_cast<const State*>(workspace), lookup->entry);
    pair_literals(lookup->entry);
  }
}

void HostFastPath::run(Position& run) {
  const uint8_t* const in_end = run.in_end;
  uint8_t* const output = run.output;
  const unsigned limit = run.limit;
  const State& s = *reinterpret_cast<const State*>(run.workspace);
  const uint32_t* const lookup = reinterpret_cast<const uint32_t*>(run.context->cache);
  const uint8_t* const window = s.window;
  const unsigned reach = s.reach;
  uint64_t bits = run.bits;
  unsigned count = run.count;  // bits held: its low six bits (see below)
  unsigned ref_count = run.count;  // what the core would hold
  const uint8_t* in = run.in;
  unsigned pos = run.pos;  // below limit throughout
  Position::Stop stop = Position::Handback;
  while (static_cast<size_t>(in_end - in) >= INPUT_AHEAD) {
    {  // 56 to 63 bits after: enough for a code and a distance. Every time,
       // so that no branch hangs on how many bits the last code took.
      uint64_t w;
      std::memcpy(&w, in, 8);
      bits |= w << (count & 63);
      in += ((63 - count) & 63) >> 3;
      count |= 56;
    }
    const uint32_t e = lookup[bits & (LOOKUP_SIZE - 1)];
    if (e & LONG_CODE) break;
    // The bits an entry decodes are its lowest six, and only the lowest six
    // bits of `count` matter: subtracting the whole entry keeps a step off
    // the way from one look-up to the next.
    unsigned n = e;
    const unsigned sym = (e >> SYMBOL_SHIFT) & 0x1FF;
    if (e & PAIR) {
      if (limit - pos >= 2) {
        bits >>= n & 63;
        count -= n;
        // The core takes two bytes whenever its walk finds the buffer
        // empty: modulo 16 that is one subtraction, for one code or two.
        ref_count = (ref_count - n) & 15;
        output[pos] = static_cast<uint8_t>(sym);
        output[pos + 1] = static_cast<uint8_t>(e >> SECOND_SHIFT);
        pos += 2;
        if (pos == limit) {
          stop = Position::RoomFull;
          break;
        }
        continue;
      }
      n = (e >> FIRST_LENGTH_SHIFT) & 0xF;  // room for the first literal only
    }
    bits >>= n & 63;
    count -= n;
    ref_count = (ref_count - n) & 15;
    if (sym < 256) {
      output[pos++] = static_cast<uint8_t>(sym);
      if (pos == limit) {
        stop = Position::RoomFull;
        break;
      }
      continue;
    }
    if (sym == END_OF_STREAM) {
      stop = Position::End;
      break;
    }
    const unsigned length = sym - LENGTH_BIAS;
    if (limit - pos <= length) {
      run.length = length;
      stop = Position::MatchWaits;
      break;
    }
    const uint32_t t = static_cast<uint32_t>(reach) + pos;
    const unsigned nb = low_bit_count(t);  // 7 from 4,096 on: the core's cap changes nothing
    const unsigned dc = DISTANCE_DECODE.entry[bits & 0xFF];
    const unsigned c = dc & 0xFF, cb = dc >> 8;
    // The core tops up to 8 bits for the code, then to nb bits.
    ref_count += static_cast<unsigned>(ref_count < DISTANCE_PEEK_BITS) << 3;
    ref_count -= cb;
    ref_count += static_cast<unsigned>(ref_count < nb) << 3;
    ref_count -= nb;
    const unsigned low = static_cast<unsigned>(bits >> cb) & ((1u << nb) - 1);
    bits >>= cb + nb;
    count -= cb + nb;
    const unsigned distance = (c << nb) + low + 1;
    // A source wholly in this call's output at least 16 back, or wholly in
    // the window, whose 16-byte reads may run on into the table behind it.
    const uint8_t* src = nullptr;
    if (distance <= pos) {
      if (distance >= 16) src = output + (pos - distance);
    } else if (distance - pos >= length) {
      src = window + (WINDOW_SIZE - (distance - pos));
    }
    if (src != nullptr && limit - pos - length >= 16) {
      // Sixteen bytes a step with no branch on the length: up to fifteen
      // bytes past the match are written too, all within the room and
      // rewritten by what follows (the room is the caller's to be written;
      // only the reported count is output).
      uint8_t* dst = output + pos;
      Block v;
      unsigned i = 0;
      do {
        std::memcpy(&v, src + i, 16);
        std::memcpy(dst + i, &v, 16);
        i += 16;
      } while (i < length);
    } else {
      copy_match(output, pos, length, distance, window);
    }
    pos += length;
  }
  // Give back the bytes taken ahead: the two counts differ by whole bytes.
  in -= ((count & 63) - ref_count) >> 3;
  run.bits = static_cast<uint32_t>(bits & ((uint64_t{1} << ref_count) - 1));
  run.count = ref_count;
  run.in = in;
  run.pos = pos;
  run.stop = stop;
}

}  // namespace lz_huffman
