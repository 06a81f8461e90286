#include "decoders/adaptive_lzw.h"

#include <cstring>

// Resume points, stored in the workspace between calls:
//   0 token boundary, room used up (also after reset)
//   1 LiteralRich, before the flag bit; all input consumed
//   2 before the first bit of a value; all input consumed
//   3 string left on string_stack; room used up
//   4 copies of last_byte owed by a run; room used up
//   5 value needs a whole further byte; all input consumed
//   6 value needs the low bits of the next byte; all input consumed
// At 5 and 6, bit_position holds the bits still missing, bits_needed the bits
// assembled so far and current_token the partial value.

namespace {

using Alzw = AdaptiveLzwDecoder;

inline uint16_t limit_for(uint8_t width, uint8_t mode) {
  uint16_t limit = static_cast<uint16_t>(1u << width);
  if (mode == Alzw::PhraseRich) limit = static_cast<uint16_t>(limit - Alzw::LITERAL_BIAS);
  return limit;
}

// The host build takes a few word-at-a-time shortcuts (HOST_FAST) with the
// same results; SFX_PORTABLE_ONLY builds the 16-bit build's form on the host
// so that tests can hold the two against each other.
//
// Locals of expand are 16-bit in that form and the machine word on the host.
// Every value they hold fits 16 bits; where a result must wrap at 16 bits,
// it is cast explicitly.
#if defined(SFX_DOS16) || defined(SFX_PORTABLE_ONLY)
#define HOST_FAST 0
using uword = uint16_t;
using sword = int16_t;
#else
#define HOST_FAST (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
using uword = unsigned;
using sword = int;
#endif

// Prefix tokens live at an even offset of a byte block; copying keeps the
// access well defined and compiles to one load or store. Indexes are below
// 7,936: scaled as a size_t, the index goes straight into the address.
inline int16_t load_token(const uint8_t* table, uword index) {
  int16_t v;
  __builtin_memcpy(&v, table + 2 * static_cast<size_t>(index), 2);
  return v;
}
inline void store_token(uint8_t* table, uword index, int16_t v) {
  __builtin_memcpy(table + 2 * static_cast<size_t>(index), &v, 2);
}

inline uint16_t low_mask(uint16_t bits) { return static_cast<uint16_t>((1u << bits) - 1u); }

// The rotating search. Visits search+1 .. 7,935, 1 .. search and lowers each
// age it visits by one; stops at the first entry of age 1, which is the slot;
// without one, the pass ends back at search and the slot is the first entry
// of the lowest age met. Entries of age 2 or more can neither stop the search
// nor beat an entry below 2, so they are skipped in bulk until one below 2
// turns up.
inline uint16_t replacement(uint8_t* age, uint16_t& search, bool wide) {
  constexpr uint16_t MAX = Alzw::MAX_PHRASE_CODE;
  const uint16_t start = search;
  uint16_t q = 0;
  for (int part = 0; part < 2; ++part) {
    uint16_t lo = part == 0 ? static_cast<uint16_t>(start + 1) : 1;
    uint16_t hi = part == 0 ? MAX : start;
    q = lo;
#if HOST_FAST
    if (wide) {
      // Eight ages at a time; `low` flags exactly the first byte below 2.
      constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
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
#else
    (void)wide;
#endif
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

}  // namespace

uint16_t AdaptiveLzwDecoder::find_replacement(uint8_t* age, uint16_t& search_start, bool wide) {
  return replacement(age, search_start, wide);
}

void AdaptiveLzwDecoder::reset(uint8_t* workspace) {
  AdaptiveLzwState st;
  __builtin_memcpy(&st, workspace, sizeof st);
  st.code_width = 1;
  st.width_limit = 2;
  st.code_mode = LiteralRich;
  st.last_code = 0;
  st.previous_token = 0;
  st.search_start = 1;
  st.stack_depth = 0;
  st.phrase_count = 0;
  st.history_index = 0;
  st.escape_pending = 0;
  st.bit_position = 0;
  st.resume_point = 0;
  __builtin_memcpy(workspace, &st, sizeof st);
  __builtin_memset(workspace + HISTORY_OFFSET, 0, HISTORY_LENGTH);
}

uint8_t AdaptiveLzwDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available,
                                   uint8_t SFX_OUT* output, uint16_t& room, uint8_t* workspace,
                                   uint16_t final) {
  uint8_t* const stack = workspace + STACK_OFFSET;
  uint8_t* const prefix = workspace + PREFIX_OFFSET;
  uint8_t* const suffix = workspace + SUFFIX_OFFSET;
  uint8_t* const age = workspace + AGE_OFFSET;
  uint8_t* const history = workspace + HISTORY_OFFSET;

  AdaptiveLzwState st;
  __builtin_memcpy(&st, workspace, sizeof st);
  uword width = st.code_width;
  uword limit = st.width_limit;
  uword mode = st.code_mode;
  uword last = st.last_code;
  uword first = st.first_byte & 0xFFu;
  sword prev = st.previous_token;
  uword value = static_cast<uint16_t>(st.current_token);
  uint16_t search = st.search_start;
  uword depth = st.stack_depth;
  sword phrases = st.phrase_count;
  uword slot_in_history = st.history_index;
  uword escape = st.escape_pending;
  uword repeat = st.repeat_pending;
  uint8_t last_byte = static_cast<uint8_t>(st.last_byte);
  uword bit = st.bit_position;
  uword flag = st.flag_bit;
  uword need = st.bits_needed;
  uword resume = st.resume_point;

  const uword avail = available;
  const uword space = room;
  uword in = 0;
  uword out = 0;
  uint8_t done = 0;
  sword token = st.current_token;  // the token whose string is being emitted

  switch (resume) {
    case 1: goto flag_bit;
    case 2: goto value_start;
    case 3: goto emit;
    case 4: goto run;
    case 5: goto whole_byte;
    case 6: goto last_bits;
    default: break;
  }

  for (;;) {
    // Token boundary.
    if (out == space) {
      resume = 0;
      done = (in == avail && final) ? 1 : 0;
      goto finish;
    }
    if (avail - in >= 3) {
      // Flag and value take at most 14 bits behind at most 7 used ones: three
      // bytes always hold the whole code.
#if HOST_FAST
      // Host: one load when the input has room for it.
      uint32_t w;
      if (avail - in >= 4) {
        __builtin_memcpy(&w, input + in, 4);
      } else {
        w = static_cast<uint32_t>(input[in]) | static_cast<uint32_t>(input[in + 1]) << 8 |
            static_cast<uint32_t>(input[in + 2]) << 16;
      }
#else
      uint32_t w = static_cast<uint32_t>(input[in]) | static_cast<uint32_t>(input[in + 1]) << 8 |
                   static_cast<uint32_t>(input[in + 2]) << 16;
#endif
      w >>= bit;
      uword used;
      if (mode == LiteralRich) {
        flag = static_cast<uword>(w & 1u);
        w >>= 1;
        need = flag ? width : 8;
        used = static_cast<uword>(need + 1);
      } else {
        need = width;
        used = need;
      }
      value = static_cast<uword>(w & low_mask(need));
      bit = static_cast<uword>(bit + used);
      in = static_cast<uword>(in + (bit >> 3));
      bit &= 7;
      goto have_value;
    }
    if (mode == LiteralRich) {
    flag_bit:
      if (in == avail) {
        resume = 1;
        goto starved;
      }
      flag = (input[in] >> bit) & 1u;
      if (++bit == 8) {
        bit = 0;
        ++in;
      }
      need = flag ? width : 8;
    } else {
      need = width;
    }
  value_start:
    if (in == avail) {
      resume = 2;
      goto starved;
    }
    if (need <= 8 - bit) {
      value = static_cast<uword>((input[in] >> bit) & low_mask(need));
      bit = static_cast<uword>(bit + need);
      if (bit == 8) {
        bit = 0;
        ++in;
      }
      goto have_value;
    }
    // The value runs past this byte: from here on `bit` counts its missing
    // bits and `need` the bits it has.
    value = static_cast<uword>(input[in++] >> bit);
    {
      uword have = static_cast<uword>(8 - bit);
      bit = static_cast<uword>(need - have);
      need = have;
    }
    if (bit >= 8) {
    whole_byte:
      if (in == avail) {
        resume = 5;
        goto starved;
      }
      value = static_cast<uword>(value | input[in++] << need);
      need = static_cast<uword>(need + 8);
      bit = static_cast<uword>(bit - 8);
    }
    if (bit) {
    last_bits:
      if (in == avail) {
        resume = 6;
        goto starved;
      }
      // This byte stays unconsumed with `bit` of its bits used.
      value = static_cast<uword>(value | (input[in] & low_mask(bit)) << need);
    }

  have_value:
    if (mode == LiteralRich)
      token = flag ? static_cast<sword>(value) : static_cast<sword>(~value);
    else
      token = static_cast<sword>(value - LITERAL_BIAS);
    value = static_cast<uword>(token);
    if (token == 0) {
      in = avail;  // bytes behind the end count as consumed
      done = 1;
      goto finish;
    }

    // The string goes onto the stack last byte first. On the host its first
    // eight bytes are also gathered in `word`, first byte lowest.
#if HOST_FAST
    uint64_t word;
#endif
    if (token < 0) {
      first = static_cast<uint8_t>(~token);
      if (first != RLE_ESCAPE && !escape && out != space) {
        // A literal, the commonest string, goes straight out.
        output[out++] = static_cast<uint8_t>(first);
        last_byte = static_cast<uint8_t>(first);
        depth = 0;
        goto emitted;
      }
    } else if (static_cast<uword>(token) > last) {
      first = 0xFF;  // a code not assigned yet stands for the byte 0xFF
    } else {
      uword s = static_cast<uword>(token);
      depth = 0;
#if HOST_FAST
      word = 0;
#endif
      for (;;) {
        age[s] = AGE_USED;
        uint8_t b = suffix[s];
        stack[depth++] = b;
#if HOST_FAST
        word = word << 8 | b;
#endif
        int16_t p = load_token(prefix, s);
        if (static_cast<uword>(p - 1) >= last) {
          if (p > 0) goto damaged;
          // Stored prefixes are tokens of this member; anything below -256
          // is left from elsewhere.
          if (p < -256) goto damaged;
          first = static_cast<uint8_t>(~p);
          break;
        }
        // Entries above last_code were not written in this member (above),
        // and a walk through more entries than exist has met one twice:
        // either way the stream is damaged, and the CRC check will say so.
        if (depth == last) goto damaged;
        s = static_cast<uword>(p);
      }
      stack[depth++] = first;
#if HOST_FAST
      word = word << 8 | first;
#endif
      goto fresh;
    }
    stack[0] = first;
    depth = 1;
#if HOST_FAST
    word = first;
#endif
  fresh:
#if HOST_FAST
    // A short string without escape bytes leaves in two overlapping stores
    // of exactly its bytes.
    if (depth <= 8 && depth >= 2 && !escape && space - out >= depth) {
      uint64_t e = word ^ 0x9090909090909090ull;
      uint64_t escapes = (e - 0x0101010101010101ull) & ~e & 0x8080808080808080ull;
      if (depth < 8) escapes &= (uint64_t{1} << (8 * depth)) - 1;
      if (!escapes) {
        if (depth >= 4) {
          uint32_t head = static_cast<uint32_t>(word);
          uint32_t tail = static_cast<uint32_t>(word >> (8 * (depth - 4)));
          __builtin_memcpy(output + out, &head, 4);
          __builtin_memcpy(output + out + depth - 4, &tail, 4);
        } else {
          uint16_t head = static_cast<uint16_t>(word);
          uint16_t tail = static_cast<uint16_t>(word >> (8 * (depth - 2)));
          __builtin_memcpy(output + out, &head, 2);
          __builtin_memcpy(output + out + depth - 2, &tail, 2);
        }
        out = static_cast<uword>(out + depth);
        last_byte = static_cast<uint8_t>(word >> (8 * (depth - 1)));
        depth = 0;
        goto emitted;
      }
    }
#endif
    goto emit;

  run:
    if (repeat) {
      uword n = static_cast<uword>(space - out);
      if (repeat < n) n = repeat;
      repeat = static_cast<uword>(repeat - n);
      for (; n; --n) output[out++] = last_byte;
      if (repeat) {
        resume = 4;
        goto finish;
      }
    }
  emit:
#if HOST_FAST
    // Long strings: eight bytes at a time while none is an escape.
    while (depth >= 8 && !escape && space - out >= 8) {
      uint64_t x;
      __builtin_memcpy(&x, stack + depth - 8, 8);
      x = __builtin_bswap64(x);  // first byte lowest
      uint64_t e = x ^ 0x9090909090909090ull;
      if ((e - 0x0101010101010101ull) & ~e & 0x8080808080808080ull) break;
      __builtin_memcpy(output + out, &x, 8);
      out += 8;
      depth -= 8;
      last_byte = static_cast<uint8_t>(x >> 56);
    }
#endif
    while (depth) {
      if (out == space) {
        resume = 3;
        goto finish;
      }
      uint8_t b = stack[--depth];
      if (escape) {
        escape = 0;
        if (b == 0) {
          output[out++] = RLE_ESCAPE;
        } else {
          repeat = static_cast<uword>(b - 1);
          goto run;
        }
      } else if (b == RLE_ESCAPE) {
        escape = 1;
      } else {
        output[out++] = b;
        last_byte = b;
      }
    }

  emitted:
    // The string is out: record the token and store the new phrase.
    if (prev != 0) {
      uint8_t is_phrase = token > 0 ? 1 : 0;
      phrases = static_cast<sword>(phrases + is_phrase - history[slot_in_history]);
      history[slot_in_history] = is_phrase;
      if (++slot_in_history == HISTORY_LENGTH) slot_in_history = 0;
      uint8_t wanted = phrases >= PHRASE_THRESHOLD ? PhraseRich : LiteralRich;
      if (wanted != mode) {
        mode = wanted;
        limit = limit_for(width, mode);
      }
      uword slot;
      if (last < MAX_PHRASE_CODE) {
        slot = ++last;
        if (last >= limit) limit = limit_for(++width, mode);
      } else {
        slot = replacement(age, search, true);
      }
      store_token(prefix, slot, prev);
      suffix[slot] = first;
      age[slot] = AGE_NEW;
    }
    prev = token;
  }

damaged:
  in = avail;
  done = 1;
  goto finish;

starved:
  // Every byte is consumed; with no more to come the stream ends here.
  done = final ? 1 : 0;

finish:
  st.code_width = width;
  st.width_limit = limit;
  st.code_mode = mode;
  st.last_code = last;
  st.first_byte = first;
  st.previous_token = prev;
  st.current_token = static_cast<sword>(value);
  st.search_start = search;
  st.stack_depth = depth;
  st.phrase_count = phrases;
  st.history_index = slot_in_history;
  st.escape_pending = escape;
  st.repeat_pending = repeat;
  st.last_byte = last_byte;
  st.bit_position = bit;
  st.flag_bit = flag;
  st.bits_needed = need;
  st.resume_point = resume;
  __builtin_memcpy(workspace, &st, sizeof st);
  available = in;
  room = out;
  return done;
}
