// Method 10, the host's fast path beside the portable core (adaptive_lzw.cpp).
//
// Entry condition (HostFastPath::enters): at a token boundary after the
// member's first token, the dictionary full, four bytes of input and eight
// of room left. Then every code is 13 bits wide and every new phrase
// replaces an old one, which the loop takes as constants. It takes the
// core's steps for whole tokens, with the dictionary's operations of
// adaptive_lzw_state.h, and stops at a change of layout; what it drops are
// the core's checks for running out of input or room:
//   - a code is read in one load, four bytes being there;
//   - a string goes through the run-length stage only when all it makes
//     fits the room; else it waits on the stack for the core (IN_STRING).
// Two shortcuts, each giving the same results:
//   - a phrase whose string length is known from its last decode is walked
//     straight into the room, not onto the stack. The lengths are kept in
//     the caller's DecoderContext, one byte per phrase; the walk takes them
//     as guesses only, so whatever the context holds, from this member or
//     another, the results are the same;
//   - the replacement search looks at sixteen ages at a time.
// Results, consumption and state are the core's, token for token; bytes
// past what it reports as written may be scratch, all within the room.
#include "decoders/host/adaptive_lzw_fast.h"

#include <cstring>

#include "decoders/run_length_stage.h"

namespace adaptive_lzw {
namespace {

#define ALZW_LIKELY(x) __builtin_expect(!!(x), 1)
#define ALZW_UNLIKELY(x) __builtin_expect(!!(x), 0)

// Each phrase's string length as last seen; 0 for none, which strings of
// 256 bytes or more always have. A byte each, so that the table stays in
// the nearest cache beside the workspace's.
using Guess = uint8_t;
inline Guess as_guess(unsigned length) { return static_cast<Guess>(length < 256 ? length : 0); }
struct Guesses {
  Guess length[TABLE_ENTRIES];
};
static_assert(sizeof(Guesses) == HostFastPath::GUESSES_BYTES, "enters asks for the guesses' room");

// 1 for the escape byte: or-ing a byte's flag in is one instruction, where
// a comparison takes three.
struct EscapeFlags {
  uint8_t of[256];
  constexpr EscapeFlags() : of() { of[RLE_ESCAPE] = 1; }
};
constexpr EscapeFlags IS_ESCAPE;

// Sixteen ages at a time; UP_TO[k] has a one in bytes 0 to k.
typedef uint8_t Ages __attribute__((vector_size(16)));
struct UpTo {
  alignas(16) uint8_t at[16][16];
  constexpr UpTo() : at() {
    for (unsigned k = 0; k < 16; ++k)
      for (unsigned i = 0; i <= k; ++i) at[k][i] = 1;
  }
};
constexpr UpTo UP_TO;
#if defined(__SSE2__)
// Bit i set where age i is 1.
inline unsigned ones_in(Ages a) {
  typedef char Bytes __attribute__((vector_size(16)));
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Bytes>(a == 1)));
}
#else
inline unsigned ones_in(Ages a) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{a[i] == 1} << i;
  return mask;
}
#endif

// The replacement search in a full dictionary, where every age is 1 to 4
// between searches: it ends at the first age of 1, and every age up to it
// loses one. The ages are taken sixteen at a time, from the entry behind
// search_start on, while whole blocks of sixteen are left before the
// table's end; the block holding the first 1 ends it. Else (near the end,
// or with no 1 before it) it is find_replacement's.

// The search's end in `block`, at its first 1 (bit k of `ones`): the ages
// up to it lose one.
inline unsigned end_in(uint8_t* age, uint8_t* block, Ages v, unsigned ones) {
  const unsigned k = static_cast<unsigned>(__builtin_ctz(ones));
  Ages less;
  std::memcpy(&less, UP_TO.at[k], 16);
  v -= less;
  std::memcpy(block, &v, 16);
  return static_cast<unsigned>(block - age) + k;
}

// After the first block, which holds no 1; kept out of line, so that the
// loop's registers are not spent on it. Returns the slot in the low half,
// search_start in the high one.
__attribute__((noinline)) uint32_t search_on(uint8_t* age, uint16_t start) {
  uint8_t* const next = age + start + 1;
  const unsigned blocks = (MAX_PHRASE_CODE - start) / 16u;
  for (unsigned b = 1; b < blocks; ++b) {
    Ages v;
    std::memcpy(&v, next + 16 * b, 16);
    const unsigned ones = ones_in(v);
    if (ones == 0) continue;
    for (unsigned j = 0; j < b; ++j) {  // none of them is 1: all lose one
      Ages u;
      std::memcpy(&u, next + 16 * j, 16);
      u -= 1;
      std::memcpy(next + 16 * j, &u, 16);
    }
    const unsigned slot = end_in(age, next + 16 * b, v, ones);
    return slot | slot << 16;
  }
  uint16_t search = start;
  const uint32_t slot = find_replacement(age, search);
  return slot | uint32_t{search} << 16;
}

__attribute__((always_inline)) inline unsigned ends_near(uint8_t* age, unsigned& search_start) {
  const unsigned start = search_start;
  if (ALZW_LIKELY(start <= MAX_PHRASE_CODE - 16)) {
    uint8_t* const next = age + start + 1;
    Ages a;
    std::memcpy(&a, next, 16);
    const unsigned ones = ones_in(a);
    if (ALZW_LIKELY(ones != 0)) return search_start = end_in(age, next, a, ones);
  }
  const uint32_t both = search_on(age, static_cast<uint16_t>(start));
  search_start = both >> 16;
  return both & 0xFFFFu;
}

// The run-length stage between tokens. While the loop's `plain` is set, no
// escape byte waits for its count and the last ordinary byte is the last
// byte this run wrote (before any, last_byte as it came in); tokens are
// then written as they are. Otherwise escape and last_byte hold the stage,
// and tokens go the core's way until it is plain again.
struct Stage {
  uint16_t escape;
  uint8_t last_byte;
};

// What the core's way made of a token.
struct CoreWay {
  uint8_t* op;      // past the bytes written
  uint16_t length;  // of the string
  uint16_t depth;   // bytes left on the stack for the core, or 0
  uint8_t first;
  bool end;    // a damaged chain: the member ends
  bool plain;  // the stage after the string
};

// The core's way for a token the loop does not write itself: its string
// onto the stack, then through the run-length stage when all that makes
// fits the room. Kept out of line, so that the loop's registers are not
// spent on it.
__attribute__((noinline)) CoreWay the_core_way(Workspace& ws, int16_t token, Guess* guesses, Stage& stage,
                                               bool plain, uint8_t* op, uint8_t* const op_start,
                                               uint8_t* const op_end) {
  CoreWay r = {op, 0, 0, 0, false, plain};
  const uint16_t depth = stack_string(ws, token, MAX_PHRASE_CODE, r.first);
  r.length = depth;
  if (depth == 0) {
    r.end = true;
    return r;
  }
  if (token > 0 && token <= MAX_PHRASE_CODE) guesses[token] = as_guess(depth);
  if (plain) {
    stage.escape = 0;
    if (op != op_start) stage.last_byte = op[-1];
  }
  const uint8_t* const stack = ws.string_stack;
  uint16_t escape = stage.escape;
  unsigned need = 0;
  for (unsigned i = depth; i-- > 0;) need += run_length_stage::bytes_for(stack[i], escape);
  if (need > static_cast<unsigned>(op_end - op)) {
    r.depth = depth;
    return r;
  }
  uint16_t owed = 0;  // none: all of it fits
  for (unsigned i = depth; i-- > 0;)
    op += run_length_stage::put(stack[i], stage.escape, stage.last_byte, owed, op, static_cast<uint16_t>(op_end - op));
  r.plain = stage.escape == 0 && op != op_start && op[-1] == stage.last_byte;
  r.op = op;
  return r;
}

// The commonest state by far, kept apart: a full dictionary in one layout.
// The width (13), last_code and the layout are constants here.
static_assert((1u << (MAX_CODE_WIDTH - 1)) <= MAX_PHRASE_CODE &&
                  (1u << (MAX_CODE_WIDTH - 1)) - LITERAL_BIAS <= MAX_PHRASE_CODE,
              "a full dictionary's codes are 13 bits wide in either layout");
static_assert(0x1FFFu == (1u << MAX_CODE_WIDTH) - 1, "the loop's value mask");
template <CodeMode MODE>
__attribute__((noinline)) void full_dictionary(Position& p, Guess* const guesses) {
  constexpr uint16_t LAST = MAX_PHRASE_CODE;
  Workspace& ws = p.ws;
  AdaptiveLzwState& st = ws.state;
  const uint8_t* ip = p.input + p.in;
  const uint8_t* const ip_stop = p.input + p.available - HostFastPath::MIN_INPUT;
  uint8_t* op = p.output + p.out;
  uint8_t* const op_start = op;
  uint8_t* const op_end = p.output + p.room;
  uint8_t* const op_stop = op_end - HostFastPath::MIN_ROOM;
  // Locals are machine words; every value they hold fits 16 bits.
  unsigned bit = st.bit_position;
  int phrases = st.history.phrase_count;
  uint8_t* kind = ws.code_history + st.history.next;
  unsigned search = st.search_start;
  int prev = st.previous_token;
  unsigned first = st.first_byte & 0xFFu;
  Stage stage = {st.escape_pending, static_cast<uint8_t>(st.last_byte)};
  bool plain = st.escape_pending == 0;
  // Lengths of this token's string and of the one before (at first a guess;
  // a literal or a code past the dictionary was one byte).
  unsigned length = 0, prev_length = prev < 0 || prev > LAST ? 1 : guesses[prev];
  int token = 0;
  uint16_t depth = 0;
  uint16_t point = AT_TOKEN;
  for (;;) {
    if (ALZW_UNLIKELY(ip > ip_stop) || ALZW_UNLIKELY(op > op_stop)) break;
    uint32_t w;
    std::memcpy(&w, ip, 4);
    w >>= bit;
    if (MODE == PhraseRich) {
      token = static_cast<int>(w & 0x1FFFu) - LITERAL_BIAS;
      bit += 13;
    } else if (w & 1) {
      token = static_cast<int>(w >> 1 & 0x1FFFu);
      bit += 14;
    } else {
      token = ~static_cast<int>(w >> 1 & 0xFFu);
      bit += 9;
    }
    ip += bit >> 3;
    bit &= 7;

    // The token's string written as it is, straight into the room, while
    // the run-length stage is plain: a phrase whose guessed length (2 up to
    // the room left, in one comparison; 0 is no guess) is right, a literal,
    // or a code not assigned yet, which stands for 0xFF; none of its bytes
    // an escape. What a phrase wrote past `op` when it does not stay is
    // only scratch. Else the core's way.
    if (ALZW_UNLIKELY(!plain)) goto core_way;
    if (token > 0 && (MODE == PhraseRich || token <= LAST)) {
      const unsigned guess = guesses[token];
      if (ALZW_UNLIKELY(guess - 2u > static_cast<unsigned>(op_end - op) - 2)) goto core_way;
      uint8_t escapes = 0;
      unsigned entries = guess - 1;
      const unsigned end = walk(ws, static_cast<unsigned>(token), entries, unsigned{LAST}, [&](uint8_t b, unsigned at) {
        op[at] = b;
        escapes |= IS_ESCAPE.of[b];
      });
      if (ALZW_UNLIKELY(entries != 0 || end < LOWEST_LITERAL_LINK)) goto core_way;
      first = ~end & 0xFFu;
      if (ALZW_UNLIKELY(escapes | IS_ESCAPE.of[first])) goto core_way;
      op[0] = static_cast<uint8_t>(first);
      op += guess;
      length = guess;
    } else {
      if (ALZW_UNLIKELY(token == 0)) {
        point = MEMBER_ENDS;
        break;
      }
      first = token < 0 ? static_cast<uint8_t>(~token) : 0xFF;
      if (ALZW_UNLIKELY(first == RLE_ESCAPE)) goto core_way;
      *op++ = static_cast<uint8_t>(first);
      length = 1;
    }
  learn: {
    // learn(), every code being taken: the history, then a replaced entry
    // (the code space stays, but for the layout, which ends the loop).
    const CodeMode wanted = record(phrases, *kind, token > 0);
    if (ALZW_UNLIKELY(++kind == ws.code_history + HISTORY_LENGTH)) kind = ws.code_history;
    const unsigned slot = ends_near(ws.age, search);
    store(ws, static_cast<uint16_t>(slot), static_cast<int16_t>(prev), static_cast<uint8_t>(first));
    // The new phrase is the previous string and one byte more.
    guesses[slot] = as_guess(prev_length + 1);
    prev = token;
    prev_length = length;
    if (ALZW_UNLIKELY(wanted != MODE)) {
      st.codes.mode = wanted;
      st.codes.limit = width_limit(st.codes.width, wanted);
      break;
    }
    continue;
  }

  core_way:
    // A token not written as it is.
    if (ALZW_UNLIKELY(token == 0)) {
      point = MEMBER_ENDS;
      break;
    }
    {
      const CoreWay r = the_core_way(ws, static_cast<int16_t>(token), guesses, stage, plain, op, op_start, op_end);
      first = r.first;
      if (r.end) {
        point = MEMBER_ENDS;
        break;
      }
      if (r.depth != 0) {
        depth = r.depth;
        point = IN_STRING;
        break;
      }
      plain = r.plain;
      op = r.op;
      length = r.length;
    }
    goto learn;
  }
  st.bit_position = static_cast<uint16_t>(bit);
  st.history = {static_cast<int16_t>(phrases), static_cast<uint16_t>(kind - ws.code_history)};
  st.search_start = static_cast<uint16_t>(search);
  st.previous_token = static_cast<int16_t>(prev);
  st.current_token = static_cast<int16_t>(token);
  st.first_byte = static_cast<uint16_t>(first);
  st.stack_depth = depth;
  // Every byte written while plain is an ordinary one.
  if (plain && op != op_start) stage.last_byte = op[-1];
  st.escape_pending = stage.escape;
  st.last_byte = stage.last_byte;
  p.in = static_cast<uint16_t>(ip - p.input);
  p.out = static_cast<uint16_t>(op - p.output);
  p.point = point;
}

}  // namespace

uint16_t replacement_when_full(uint8_t* age, uint16_t& search_start) {
  unsigned search = search_start;
  const unsigned slot = ends_near(age, search);
  search_start = static_cast<uint16_t>(search);
  return static_cast<uint16_t>(slot);
}

void HostFastPath::run(Position& p) {
  const uint8_t* const owner = reinterpret_cast<const uint8_t*>(&p.ws);
  Guess* guesses;
  if (p.context->holds(CacheContent::AdaptiveLzwGuesses, owner)) {
    guesses = p.context->as<Guesses>().length;
  } else {
    guesses = p.context->claim<Guesses>(CacheContent::AdaptiveLzwGuesses, owner).length;
    std::memset(guesses, 0, sizeof(Guesses));
  }
  if (p.ws.state.codes.mode == LiteralRich)
    full_dictionary<LiteralRich>(p, guesses);
  else
    full_dictionary<PhraseRich>(p, guesses);
}

}  // namespace adaptive_lzw
