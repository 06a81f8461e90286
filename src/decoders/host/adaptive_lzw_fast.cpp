// Method 10, the host's fast path beside the portable core
// (adaptive_lzw.cpp), which calls it through adaptive_lzw_fast.h.
//
// Entry conditions (checked by the core): a full dictionary after the first
// token, at a token boundary, no escape byte waiting for its count, at least
// MIN_INPUT bytes of input and MIN_ROOM bytes of room. Then every code is 13
// bits wide and every new phrase replaces an old one. It decodes whole tokens
// while four input bytes and eight bytes of room are left and the layout
// stays, and hands back to the core at a token boundary, or with a token's
// string on the stack when what the run-length stage makes of it does not
// fit the room. Results, consumption and state are the core's, token for
// token; bytes past what it reports as written may be scratch, all within
// the room.
//
// Each phrase's string length as last seen is kept in the caller's
// DecoderContext (a byte per phrase), so that most strings go straight into
// the room.
#include "decoders/host/adaptive_lzw_fast.h"

#include <cstring>

#include "decoders/host/run_length_fast.h"
#include "decoders/run_length_stage.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word loads take the first byte lowest");

namespace {

using Alzw = AdaptiveLzwDecoder;
// Locals are the machine word; every value they hold fits 16 bits, and
// where a result must wrap at 16 bits it is cast explicitly.
using uword = unsigned;
using sword = int;


inline uint16_t limit_for(uint8_t width, uint8_t mode) {
  uint16_t limit = static_cast<uint16_t>(1u << width);
  if (mode == Alzw::PhraseRich) limit = static_cast<uint16_t>(limit - Alzw::LITERAL_BIAS);
  return limit;
}

// Prefix tokens live at an even offset of a byte block; copying keeps the
// access well defined and compiles to one load or store. Indexes are below
// 7,936: scaled as a size_t, the index goes straight into the address.
inline int16_t load_token(const uint8_t* table, uword index) {
  int16_t v;
  __builtin_memcpy(&v, table + 2 * static_cast<size_t>(index), 2);
  return v;
}
// The same as 16 unsigned bits, as a machine word: a literal token
// (-256 .. -1) reads as 0xFF00 .. 0xFFFF.
inline size_t load_token_bits(const uint8_t* table, size_t index) {
  uint16_t v;
  __builtin_memcpy(&v, table + 2 * index, 2);
  return v;
}
inline void store_token(uint8_t* table, uword index, int16_t v) {
  __builtin_memcpy(table + 2 * static_cast<size_t>(index), &v, 2);
}

// The rotating search. Visits search+1 .. 7,935, 1 .. search and lowers each
// age it visits by one; stops at the first entry of age 1, which is the slot;
// without one, the pass ends back at search and the slot is the first entry
// of the lowest age met. Entries of age 2 or more can neither stop the search
// nor beat an entry below 2, so they are skipped in bulk until one below 2
// turns up.
inline uint16_t replacement(uint8_t* age, uint16_t& search) {
  constexpr uint16_t MAX = Alzw::MAX_PHRASE_CODE;
  const uint16_t start = search;
  uint16_t q = 0;
  constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
  if (start <= MAX - 8) {
    // Mostly an entry of age 1 lies among the next eight: the search ends
    // there, having lowered each age up to it.
    uint64_t x;
    __builtin_memcpy(&x, age + start + 1, 8);
    uint64_t low = (x - 2 * ONES) & ~x & HIGHS;  // flags exactly the first byte below 2
    uint64_t upto = low ^ (low - 1);             // its byte and those before
    if (low != 0 && (x & (upto ^ (upto >> 8))) == (ONES & (upto ^ (upto >> 8)))) {
      x -= ONES & upto;
      __builtin_memcpy(age + start + 1, &x, 8);
      search = static_cast<uint16_t>(start + 1 + (__builtin_ctzll(low) >> 3));
      return search;
    }
  }
  for (int part = 0; part < 2; ++part) {
    uint16_t lo = part == 0 ? static_cast<uint16_t>(start + 1) : 1;
    uint16_t hi = part == 0 ? MAX : start;
    q = lo;
    {
      // Eight ages at a time; `low` flags exactly the first byte below 2.
      while (q + 7 <= hi) {
        uint64_t x;
        __builtin_memcpy(&x, age + q, 8);
        uint64_t low = (x - 2 * ONES) & ~x & HIGHS;
        if (low) {
          // Lower the ages up to the first one below 2; if that one is 1,
          // it drops to 0 and the search ends there.
          uint64_t upto = low ^ (low - 1);  // its byte and those before
          uint64_t its = upto ^ (upto >> 8);
          uint16_t k = static_cast<uint16_t>(__builtin_ctzll(low) >> 3);
          if ((x & its) == (ONES & its)) {
            x -= ONES & upto;
            __builtin_memcpy(age + q, &x, 8);
            q = static_cast<uint16_t>(q + k);
            search = q;
            return q;
          }
          x -= ONES & (upto >> 8);  // it is 0: low_entry takes it from here
          __builtin_memcpy(age + q, &x, 8);
          q = static_cast<uint16_t>(q + k);
          goto low_entry;
        }
        x -= ONES;
        __builtin_memcpy(age + q, &x, 8);
        q = static_cast<uint16_t>(q + 8);
      }
    }
    for (; q <= hi; ++q) {
      uint8_t a = age[q];
      if (a < 2) goto low_entry;
      age[q] = static_cast<uint8_t>(a - 1);
    }
  }
  {
    // A full pass: all ages lost one alike, so the first lowest now is the
    // first lowest before.
    uint16_t slot = start == MAX ? 1 : static_cast<uint16_t>(start + 1);
    uint16_t s = slot;
    while (s != start) {
      s = s == MAX ? 1 : static_cast<uint16_t>(s + 1);
      if (age[s] < age[slot]) slot = s;
    }
    return slot;
  }

low_entry:
  // The first entry below 2 is the slot: of age 1 it ends the search; of age
  // 0 (not met in a sound dictionary) it wraps, and the search goes on to an
  // entry of age 1 or the end of the pass, lowering each age.
  {
    uint16_t slot = q;
    uint16_t s = q;
    uint8_t a = static_cast<uint8_t>(age[s] - 1);
    age[s] = a;
    while (a != 0 && s != start) {
      s = s == MAX ? 1 : static_cast<uint16_t>(s + 1);
      a = static_cast<uint8_t>(age[s] - 1);
      age[s] = a;
    }
    search = s;
    return slot;
  }
}

// Helpers are inlined where they are used, so that their arguments stay in
// registers.
#define ALZW_INLINE inline __attribute__((always_inline))

// The tables behind the state, all at fixed places from the workspace's
// start, so that one register reaches every one of them. Prefix tokens are
// reached as bytes (load_token), so that no access depends on alignment.
struct Tables {
  AdaptiveLzwWorkspace* ws;
  uint8_t* stack() const { return ws->string_stack; }
  uint8_t* prefix() const { return reinterpret_cast<uint8_t*>(ws->prefix_token); }
  uint8_t* suffix() const { return ws->suffix_byte; }
  uint8_t* age() const { return ws->age; }
  uint8_t* history() const { return ws->code_history; }
};

// Walks phrase s (1 .. last) onto the stack, last byte at the bottom, and
// sets every entry on the way to AGE_USED; returns the string's length and
// sets `first`, or returns 0 for a damaged chain, as the core's push_string.
// `word` gathers the string's first eight bytes, the first lowest.
//
// With `guess`, the string's length as last seen, the walk first takes that
// many links under a counter, so that where the loop ends is known as soon as
// it starts. Every link is checked all the same, and a chain that turns out
// longer (an entry on it was replaced since) is walked on from there.
ALZW_INLINE uword walk(const Tables t, uword s, uword last, uword guess, uword& first, uint64_t& word) {
  uword depth = 0;
  int16_t p;
  auto step = [&] {
    t.age()[s] = Alzw::AGE_USED;
    uint8_t b = t.suffix()[s];
    t.stack()[depth++] = b;
    word = word << 8 | b;
    p = load_token(t.prefix(), s);
  };
  if (guess - 2u < last) {
    for (uword count = static_cast<uword>(guess - 1);;) {
      step();
      if (--count == 0) break;
      if (static_cast<uword>(p - 1) >= last) goto chain_end;
      s = static_cast<uword>(p);
    }
    if (static_cast<uword>(p - 1) >= last) goto chain_end;
    if (depth == last) return 0;
    s = static_cast<uword>(p);
  }
  for (;;) {
    step();
    if (static_cast<uword>(p - 1) >= last) break;
    // Entries above last_code were not written in this member (below),
    // and a walk through more entries than exist has met one twice:
    // either way the stream is damaged, and the CRC check will say so.
    if (depth == last) return 0;
    s = static_cast<uword>(p);
  }
chain_end:
  // Entries 1 .. last were all written in this member: their prefixes are
  // tokens other than the end.
  if (p > 0) return 0;
  first = static_cast<uint8_t>(~p);
  t.stack()[depth++] = static_cast<uint8_t>(first);
  word = word << 8 | first;
  return depth;
}

// The fields of the state that the dictionary's update changes.
struct Dictionary {
  uword width, limit, mode, last, slot_in_history;
  sword phrases;
  uint16_t search;
};
// Writes a string of 2 to 8 bytes gathered in word (the first lowest) in two
// overlapping stores of exactly its bytes, unless one is an escape byte;
// returns whether it did.
ALZW_INLINE bool store_short(uint64_t word, uword depth, uint8_t SFX_OUT* dst, uint8_t& last_byte) {
  uint64_t escapes = run_length::has_escape(word);  // exact for the first escape
  if (depth < 8) escapes &= (uint64_t{1} << (8 * depth)) - 1;
  if (escapes) return false;
  if (depth >= 4) {
    uint32_t head = static_cast<uint32_t>(word);
    uint32_t tail = static_cast<uint32_t>(word >> (8 * (depth - 4)));
    __builtin_memcpy(dst, &head, 4);
    __builtin_memcpy(dst + depth - 4, &tail, 4);
  } else {
    uint16_t head = static_cast<uint16_t>(word);
    uint16_t tail = static_cast<uint16_t>(word >> (8 * (depth - 2)));
    __builtin_memcpy(dst, &head, 2);
    __builtin_memcpy(dst + depth - 2, &tail, 2);
  }
  last_byte = static_cast<uint8_t>(word >> (8 * (depth - 1)));
  return true;
}

// Writes the string on the stack eight bytes at a time while at least eight
// are left, room remains and none is an escape byte.
ALZW_INLINE void copy_long(const uint8_t* stack, uword& depth, uint8_t SFX_OUT* output, uword& out,
                           uword space, uint8_t& last_byte) {
  while (depth >= 8 && space - out >= 8) {
    uint64_t x;
    __builtin_memcpy(&x, stack + depth - 8, 8);
    x = __builtin_bswap64(x);  // first byte lowest
    if (run_length::has_escape(x)) break;
    __builtin_memcpy(output + out, &x, 8);
    out += 8;
    depth -= 8;
    last_byte = static_cast<uint8_t>(x >> 56);
  }
}

// Each phrase's string length as last seen, kept in the context. The walk
// takes it as a guess only, so whatever it holds, from this member or
// another, the results are the same. A byte each, so that the table stays
// in the nearest cache beside the workspace's; 0 for none, which strings of
// 256 bytes or more always have.
using Guess = uint8_t;
static_assert(sizeof(Guess) == 1, "a guess is one byte: lengths 1 to 255, 0 for none");
inline Guess as_guess(uword length) { return static_cast<Guess>(length < 256 ? length : 0); }
struct Guesses {
  Guess length[Alzw::TABLE_ENTRIES];
};

#define ALZW_LIKELY(x) __builtin_expect(!!(x), 1)
#define ALZW_UNLIKELY(x) __builtin_expect(!!(x), 0)

// 1 for the escape byte: or-ing a byte's flag in is one instruction, where
// a comparison takes three.
struct EscapeFlags {
  uint8_t of[256];
  constexpr EscapeFlags() : of() { of[RLE_ESCAPE] = 1; }
};
constexpr EscapeFlags IS_ESCAPE;

// Writes phrase s's string straight into dst[0 .. len), len being its length
// as last seen, walking len - 1 links under that count and setting each
// entry's age as walk() does; `escapes` turns nonzero if any byte is an
// escape byte (reading the bytes back after one store each would wait for
// every store). Returns false when the chain is not exactly that long or
// does not end in a literal; walk() then takes it from the start, setting
// the same ages again, and judges it.
ALZW_INLINE bool walk_into(const Tables t, size_t s, size_t last, uword len, uint8_t SFX_OUT* dst, uword& first,
                           uint8_t& escapes) {
  // Prefixes are read as 16 unsigned bits: a literal token (-256 .. -1) is
  // then 0xFF00 .. 0xFFFF, and one comparison tells a phrase code (none is
  // 0: every prefix is a token other than the end). The link is loaded
  // straight into the index of the next step, a machine word, so that
  // nothing stands between one load and the next.
  for (uword n = len - 1;;) {
    t.age()[s] = Alzw::AGE_USED;
    const uint8_t b = t.suffix()[s];
    dst[n] = b;
    escapes |= IS_ESCAPE.of[b];
    s = load_token_bits(t.prefix(), s);
    if (--n == 0) break;
    if (ALZW_UNLIKELY(s > last)) return false;
  }
  if (ALZW_UNLIKELY(s < 0xFF00u)) return false;
  first = static_cast<uint8_t>(~s);
  dst[0] = static_cast<uint8_t>(first);
  escapes |= IS_ESCAPE.of[first];
  return true;
}

// Where the fast loop stopped.
enum FastStop : uint8_t {
  FAST_GOING,     // (within the loop: go on)
  FAST_BOUNDARY,  // at a token boundary: input or room ran short, the layout
                  // changed, or the run-length stage left state to carry on
  FAST_STRING,    // a token's string waits on the stack for the core
  FAST_END,       // the end token, or a damaged chain: the member ends
};

// What the fast loop reads and changes of the state, and where it is in
// input and output.
struct Hot {
  Dictionary d;
  uword in, bit, out;
  uword depth;   // bytes of token's string left on the stack
  uword escape;  // an escape byte waits for its count
  uword first;
  sword prev, token;
  uint8_t last_byte;
};

// What the fast loop needs back of a phrase's string written by a helper
// kept out of line, so that the loop's registers are not spent on it.
struct Phrase {
  uint8_t SFX_OUT* op;  // past the bytes written
  uint16_t length;      // of the string
  uint16_t depth;       // bytes left on the stack
  uint8_t first;
  uint8_t stop;  // FAST_GOING, or FAST_STRING with bytes left, or FAST_END
};
// A phrase's string by the table walk, written out as far as it can go with
// no escape byte.
__attribute__((noinline)) Phrase phrase_by_walk(const Tables t, uword token, uword last, uword guess,
                                                Guess* guesses, uint8_t SFX_OUT* op,
                                                uint8_t SFX_OUT* const op_end) {
  Phrase r = {op, 0, 0, 0, FAST_GOING};
  uint64_t word = 0;
  uword first = 0;
  uword depth = walk(t, token, last, guess, first, word);
  r.first = static_cast<uint8_t>(first);
  if (depth == 0) {
    r.stop = FAST_END;
    return r;
  }
  if (guesses != nullptr) guesses[token] = as_guess(depth);
  r.length = static_cast<uint16_t>(depth);
  uint8_t last_byte = 0;
  if (depth <= 8) {
    if (store_short(word, depth, op, last_byte))
      r.op = op + depth;
    else
      r.depth = static_cast<uint16_t>(depth), r.stop = FAST_STRING;
    return r;
  }
  uword out = 0;
  const uword room_left = static_cast<uword>(op_end - op);
  copy_long(t.stack(), depth, op, out, room_left, last_byte);
  if (depth != 0 && depth < 8 && room_left - out >= depth) {
    // The last bytes: the eight at the bottom of the stack, ending at the
    // string's end; the ones before them are already out as they are.
    uint64_t x;
    __builtin_memcpy(&x, t.stack(), 8);
    x = __builtin_bswap64(x);
    if (!run_length::has_escape(x)) {
      __builtin_memcpy(op + out + depth - 8, &x, 8);
      out += depth;
      depth = 0;
    }
  }
  r.op = op + out;
  // The rest, with an escape or too long for the room, is the core's.
  if (depth != 0) r.depth = static_cast<uint16_t>(depth), r.stop = FAST_STRING;
  return r;
}

// The slot in the low half, search_start in the high one.
__attribute__((noinline)) uint32_t replacement_out_of_line(uint8_t* age, uint16_t search) {
  uint32_t slot = replacement(age, search);
  return slot | uint32_t{search} << 16;
}

#if defined(__SSE2__)
// UP_TO[k] has a one in bytes 0 to k.
alignas(16) const uint8_t UP_TO[16][16] = {
    {1}, {1, 1}, {1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
#endif

// The replacement search in a full dictionary, where every age is 1 to 4
// between searches: mostly an entry of age 1 lies among the next sixteen
// (else among the sixteen after them), and the search ends there, having
// lowered each age up to it. Returns the slot and leaves search_start in
// `search`.
ALZW_INLINE uword replacement_when_full(uint8_t* age, uword& search) {
  const uword start = search;
  if (ALZW_LIKELY(start <= Alzw::MAX_PHRASE_CODE - 16)) {
#if defined(__SSE2__)
    typedef uint8_t Ages __attribute__((vector_size(16)));
    typedef char Bytes16 __attribute__((vector_size(16)));
    const Ages ones = Ages{} + 1;
    // The search ends at the first 1 of the block `v` read at `at`: it and
    // the ages before it lose one.
    auto end_in = [&](uword at, Ages v, int at_one) {
      const uword k = static_cast<uword>(__builtin_ctz(static_cast<unsigned>(at_one)));
      Ages less;
      __builtin_memcpy(&less, UP_TO[k], 16);
      v -= less;
      __builtin_memcpy(age + at, &v, 16);
      search = at + k;
      return search;
    };
    Ages a;
    __builtin_memcpy(&a, age + start + 1, 16);
    const int at_one = __builtin_ia32_pmovmskb128(reinterpret_cast<Bytes16>(a == ones));
    if (ALZW_LIKELY(at_one != 0)) return end_in(start + 1, a, at_one);
    if (start <= Alzw::MAX_PHRASE_CODE - 32) {
      // None of the first sixteen is 1, nor 0: all of them lose one.
      Ages b;
      __builtin_memcpy(&b, age + start + 17, 16);
      const int next_at_one = __builtin_ia32_pmovmskb128(reinterpret_cast<Bytes16>(b == ones));
      if (next_at_one != 0) {
        a -= ones;
        __builtin_memcpy(age + start + 1, &a, 16);
        return end_in(start + 17, b, next_at_one);
      }
    }
#else
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    uint64_t x;
    __builtin_memcpy(&x, age + start + 1, 8);
    // With no byte 0, only a 1 goes below zero, and the first one exactly.
    uint64_t low = (x - 2 * ONES) & HIGHS;
    if (ALZW_LIKELY(low != 0)) {
      x -= ONES & (low ^ (low - 1));  // that age and those before it lose one
      __builtin_memcpy(age + start + 1, &x, 8);
      search = start + 1 + (__builtin_ctzll(low) >> 3);
      return search;
    }
#endif
  }
  uint32_t both = replacement_out_of_line(age, static_cast<uint16_t>(start));
  search = both >> 16;
  return both & 0xFFFFu;
}

// The depth bytes on the stack through the run-length stage, whose state is
// hot.escape and hot.last_byte, when all that writes fits the room; else
// nothing is written and the result is false.
ALZW_INLINE bool pour_stack(Hot& hot, const uint8_t* stack, uword depth, uint8_t SFX_OUT*& op,
                            const uint8_t SFX_OUT* op_end) {
  uword need = 0;
  uint16_t e = static_cast<uint16_t>(hot.escape);
  for (uword i = depth; i-- > 0;) need += run_length_stage::bytes_for(stack[i], e);
  if (need > static_cast<uword>(op_end - op)) return false;
  // All of it fits, so no copies are left owed.
  uint16_t escape = static_cast<uint16_t>(hot.escape), owed = 0;
  for (uword i = depth; i-- > 0;)
    op += run_length_stage::put(stack[i], escape, hot.last_byte, owed, op, static_cast<uint16_t>(op_end - op));
  hot.escape = escape;
  return true;
}

// A token of a full dictionary met while the run-length stage holds state
// (hot.escape, hot.last_byte): its string through the stage when all that
// writes fits the room, else left on the stack for the core (FAST_STRING,
// depth bytes).
__attribute__((noinline)) Phrase carried(Hot& hot, const Tables t, sword token, Guess* guesses,
                                          uint8_t SFX_OUT* op, const uint8_t SFX_OUT* op_end) {
  Phrase r = {op, 1, 0, 0, FAST_GOING};
  uword depth = 1;
  if (token > 0 && token <= Alzw::MAX_PHRASE_CODE) {
    uint64_t word = 0;
    uword first = 0;
    depth = walk(t, static_cast<uword>(token), Alzw::MAX_PHRASE_CODE, guesses[token], first, word);
    if (depth == 0) {
      r.stop = FAST_END;
      return r;
    }
    guesses[token] = as_guess(depth);
    r.first = static_cast<uint8_t>(first);
  } else {
    // A literal, or a code past the dictionary, which stands for 0xFF.
    r.first = token < 0 ? static_cast<uint8_t>(~token) : 0xFF;
    t.stack()[0] = r.first;
  }
  r.length = static_cast<uint16_t>(depth);
  if (!pour_stack(hot, t.stack(), depth, op, op_end)) {
    r.depth = static_cast<uint16_t>(depth);
    r.stop = FAST_STRING;
    return r;
  }
  r.op = op;
  return r;
}

// The commonest state by far, kept apart: a full dictionary in one layout,
// with the length guesses at hand. The width (13), last_code and the layout
// are constants here; a change of layout ends the loop.
static_assert((1u << (Alzw::MAX_CODE_WIDTH - 1)) <= Alzw::MAX_PHRASE_CODE &&
                  (1u << (Alzw::MAX_CODE_WIDTH - 1)) - Alzw::LITERAL_BIAS <= Alzw::MAX_PHRASE_CODE,
              "a full dictionary's codes are 13 bits wide in either layout");
static_assert(Alzw::MAX_PHRASE_CODE + Alzw::LITERAL_BIAS < (1u << Alzw::MAX_CODE_WIDTH),
              "PhraseRich codes of a full dictionary still fit 13 bits");
static_assert(0x1FFFu == (1u << Alzw::MAX_CODE_WIDTH) - 1, "the loop's value mask");
static_assert(1 + Alzw::MAX_CODE_WIDTH == 14 && 1 + 8 == 9, "LiteralRich: a flag and the value");
template <uword MODE>
__attribute__((noinline)) uint8_t full_tokens(Hot& hot, const Tables t, const uint8_t SFX_IN* input, uword avail,
                                              uint8_t SFX_OUT* output, uword space, Guess* const guesses) {
  constexpr uword LAST = Alzw::MAX_PHRASE_CODE;
  const uint8_t SFX_IN* ip = input + hot.in;
  const uint8_t SFX_IN* const ip_stop = input + avail - 4;
  uint8_t SFX_OUT* op = output + hot.out;
  uint8_t SFX_OUT* const op_end = output + space;
  uint8_t SFX_OUT* const op_stop = op_end - 8;
  uword bit = hot.bit;
  sword prev = hot.prev;
  uint8_t* kind = t.history() + hot.d.slot_in_history;
  sword phrases = hot.d.phrases;
  uword search = hot.d.search;
  // Lengths of this token's string and of the one before (at first a guess;
  // a literal or a code past the dictionary was one byte).
  uword length = 0, prev_length = prev < 0 || prev > Alzw::MAX_PHRASE_CODE ? 1 : guesses[prev];
  sword token = 0;
  uword first = hot.first, depth = 0;
  // The run-length stage between tokens: while `carry` is false, the last
  // ordinary byte is the last byte this call wrote (or, before any, as it
  // came in), and no escape byte waits for its count. Otherwise the stage's
  // state is in hot.escape and hot.last_byte, and tokens take the slower
  // way of carried() until the stage is back to the plain state.
  uint8_t SFX_OUT* const op_start = op;
  bool carry = false;
  uint8_t stop;
  for (;;) {
    if (ALZW_UNLIKELY(ip > ip_stop) || ALZW_UNLIKELY(op > op_stop)) {
      stop = FAST_BOUNDARY;
      break;
    }
    uint32_t w;
    __builtin_memcpy(&w, ip, 4);
    w >>= bit;
    if (MODE == Alzw::PhraseRich) {
      token = static_cast<sword>(w & 0x1FFFu) - Alzw::LITERAL_BIAS;
      bit += 13;
    } else if (w & 1) {
      token = static_cast<sword>(w >> 1 & 0x1FFFu);
      bit += 14;
    } else {
      token = ~static_cast<sword>(w >> 1 & 0xFFu);
      bit += 9;
    }
    ip += bit >> 3;
    bit &= 7;
    if (ALZW_UNLIKELY(carry)) {
      if (ALZW_UNLIKELY(token == 0)) {
        stop = FAST_END;
        break;
      }
      Phrase r = carried(hot, t, token, guesses, op, op_end);
      first = r.first;
      if (r.stop != FAST_GOING) {
        depth = r.depth;
        stop = r.stop;
        break;
      }
      op = r.op;
      length = r.length;
      carry = hot.escape != 0 || op == op_start || op[-1] != hot.last_byte;
    } else if (token > 0 && (MODE == Alzw::PhraseRich || static_cast<uword>(token) <= LAST)) {
      const uword guess = guesses[token];
      bool placed = false;
      // The string goes straight into the room when its guessed length (2
      // up to the room left, in one comparison; 0 is no guess) fits. If it
      // does not stay there after all (the guess was wrong, or the
      // run-length stage has a part in it), what was written past `op` is
      // only scratch in the room, which is the caller's to be written: only
      // the bytes counted are output.
      if (ALZW_LIKELY(guess - 2u <= static_cast<uword>(op_end - op) - 2)) {
        uint8_t escapes = 0;
        placed = walk_into(t, static_cast<uword>(token), LAST, guess, op, first, escapes) && !escapes;
        if (placed) op += guess;
      }
      if (ALZW_LIKELY(placed)) {
        // Mostly the guess is right, and the string is already out.
        length = guess;
      } else {
        Phrase r = phrase_by_walk(t, static_cast<uword>(token), LAST, guess, guesses, op, op_end);
        first = r.first;
        op = r.op;
        if (r.stop == FAST_STRING) {
          // The rest holds an escape byte, or the room is short: through the
          // stage here when all it writes fits.
          hot.escape = 0;
          if (op != op_start) hot.last_byte = op[-1];
          if (pour_stack(hot, t.stack(), r.depth, op, op_end)) {
            carry = hot.escape != 0 || op == op_start || op[-1] != hot.last_byte;
            r.stop = FAST_GOING;
          }
        }
        if (r.stop != FAST_GOING) {
          depth = r.depth;
          stop = r.stop;
          break;
        }
        length = r.length;
      }
    } else {
      if (ALZW_UNLIKELY(token == 0)) {
        stop = FAST_END;
        break;
      }
      // A literal, or a code not assigned yet, which stands for 0xFF.
      first = token < 0 ? static_cast<uint8_t>(~token) : 0xFF;
      if (ALZW_UNLIKELY(first == RLE_ESCAPE)) {
        // It waits for its count, which the core takes.
        if (op != op_start) hot.last_byte = op[-1];
        hot.escape = 1;
        carry = true;
      } else {
        *op++ = static_cast<uint8_t>(first);
      }
      length = 1;
    }
    // The dictionary's update, in a full dictionary: the history, then a
    // replaced entry; a change of layout ends the loop below.
    uint8_t is_phrase = token > 0 ? 1 : 0;
    phrases = static_cast<sword>(phrases + is_phrase - *kind);
    *kind = is_phrase;
    if (ALZW_UNLIKELY(++kind == t.history() + Alzw::HISTORY_LENGTH)) kind = t.history();
    uword slot = replacement_when_full(t.age(), search);
    store_token(t.prefix(), slot, prev);
    t.suffix()[slot] = static_cast<uint8_t>(first);
    t.age()[slot] = Alzw::AGE_NEW;
    // The new phrase is the previous string and one byte more.
    guesses[slot] = as_guess(prev_length + 1);
    prev = token;
    prev_length = length;
    if (ALZW_UNLIKELY(MODE == Alzw::PhraseRich ? phrases < Alzw::PHRASE_THRESHOLD
                                               : phrases >= Alzw::PHRASE_THRESHOLD)) {
      hot.d.mode = MODE == Alzw::PhraseRich ? Alzw::LiteralRich : Alzw::PhraseRich;
      hot.d.limit = limit_for(13, static_cast<uint8_t>(hot.d.mode));
      stop = FAST_BOUNDARY;
      break;
    }
  }
  hot.token = token;
  // Every byte the loop wrote outside the run-length stage is an ordinary one.
  if (op != op_start && !carry) hot.last_byte = op[-1];
  hot.d.phrases = phrases;
  hot.d.slot_in_history = static_cast<uword>(kind - t.history());
  hot.d.search = static_cast<uint16_t>(search);
  hot.in = static_cast<uword>(ip - input);
  hot.bit = bit;
  hot.out = static_cast<uword>(op - output);
  hot.depth = depth;
  hot.first = first;
  hot.prev = prev;
  return stop;
}

}  // namespace

uint16_t adaptive_lzw_fast::find_replacement(uint8_t* age, uint16_t& search_start) {
  return replacement(age, search_start);
}

adaptive_lzw_fast::Stop adaptive_lzw_fast::tokens(AdaptiveLzwWorkspace& ws, DecoderContext& context,
                                                  const uint8_t* input, uint16_t& in,
                                                  uint16_t available, uint8_t* output, uint16_t& out,
                                                  uint16_t room) {
  AdaptiveLzwState& st = ws.state;
  const Tables t = {&ws};
  const uint8_t* const owner = reinterpret_cast<const uint8_t*>(&ws);
  Guess* guesses;
  if (context.holds(CacheContent::AdaptiveLzwGuesses, owner)) {
    guesses = context.as<Guesses>().length;
  } else {
    guesses = context.claim<Guesses>(CacheContent::AdaptiveLzwGuesses, owner).length;
    __builtin_memset(guesses, 0, sizeof(Guesses));
  }
  Hot hot;
  hot.d = {st.code_width, st.width_limit, st.code_mode, st.last_code, st.history_index, st.phrase_count,
           st.search_start};
  hot.in = in;
  hot.bit = st.bit_position;
  hot.out = out;
  hot.depth = 0;
  hot.escape = 0;
  hot.first = st.first_byte & 0xFFu;
  hot.prev = st.previous_token;
  hot.token = st.current_token;
  hot.last_byte = static_cast<uint8_t>(st.last_byte);
  const uint8_t stop = hot.d.mode == Alzw::LiteralRich
                           ? full_tokens<Alzw::LiteralRich>(hot, t, input, available, output, room, guesses)
                           : full_tokens<Alzw::PhraseRich>(hot, t, input, available, output, room, guesses);
  st.code_width = static_cast<uint8_t>(hot.d.width);
  st.width_limit = static_cast<uint16_t>(hot.d.limit);
  st.code_mode = static_cast<uint8_t>(hot.d.mode);
  st.last_code = static_cast<uint16_t>(hot.d.last);
  st.history_index = static_cast<uint16_t>(hot.d.slot_in_history);
  st.phrase_count = static_cast<int16_t>(hot.d.phrases);
  st.search_start = hot.d.search;
  st.bit_position = static_cast<uint16_t>(hot.bit);
  st.stack_depth = static_cast<uint16_t>(hot.depth);
  st.escape_pending = static_cast<uint16_t>(hot.escape);
  st.first_byte = static_cast<uint16_t>(hot.first);
  st.previous_token = static_cast<int16_t>(hot.prev);
  st.current_token = static_cast<int16_t>(hot.token);
  st.last_byte = hot.last_byte;
  in = static_cast<uint16_t>(hot.in);
  out = static_cast<uint16_t>(hot.out);
  return stop == FAST_END ? AT_END : stop == FAST_STRING ? IN_STRING : AT_TOKEN;
}

