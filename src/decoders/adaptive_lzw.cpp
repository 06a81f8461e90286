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

// Prefix tokens live at an even offset of a byte block; copying keeps the
// access well defined and compiles to one load or store.
inline int16_t load_token(const uint8_t* table, uint16_t index) {
  int16_t v;
  __builtin_memcpy(&v, table + 2u * index, 2);
  return v;
}
inline void store_token(uint8_t* table, uint16_t index, int16_t v) {
  __builtin_memcpy(table + 2u * index, &v, 2);
}

inline uint16_t limit_for(uint8_t width, uint8_t mode) {
  uint16_t limit = static_cast<uint16_t>(1u << width);
  if (mode == Alzw::PhraseRich) limit = static_cast<uint16_t>(limit - Alzw::LITERAL_BIAS);
  return limit;
}

inline uint16_t low_mask(uint16_t bits) { return static_cast<uint16_t>((1u << bits) - 1u); }


#if defined(SFX_DOS16)
constexpr bool WIDE_SCAN = false;
#else
constexpr bool WIDE_SCAN = true;
#endif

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
#if !defined(SFX_DOS16)
    if (wide) {
      // Eight ages at a time; `low` flags exactly the first byte below 2.
      constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
      while (q + 7 <= hi) {
        uint64_t x;
        __builtin_memcpy(&x, age + q, 8);
        uint64_t low = (x - 2 * ONES) & ~x & HIGHS;
        if (low) {
          unsigned k = static_cast<unsigned>(__builtin_ctzll(low)) >> 3;
          x -= ONES & ((uint64_t{1} << (8 * k)) - 1);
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
  uint8_t width = st.code_width;
  uint16_t limit = st.width_limit;
  uint8_t mode = st.code_mode;
  uint16_t last = st.last_code;
  uint8_t first = static_cast<uint8_t>(st.first_byte);
  int16_t prev = st.previous_token;
  uint16_t value = static_cast<uint16_t>(st.current_token);
  uint16_t search = st.search_start;
  uint16_t depth = st.stack_depth;
  int16_t phrases = st.phrase_count;
  uint16_t slot_in_history = st.history_index;
  uint16_t escape = st.escape_pending;
  uint16_t repeat = st.repeat_pending;
  uint8_t last_byte = static_cast<uint8_t>(st.last_byte);
  uint16_t bit = st.bit_position;
  uint16_t flag = st.flag_bit;
  uint16_t need = st.bits_needed;
  uint16_t resume = st.resume_point;

  const uint16_t avail = available;
  const uint16_t space = room;
  uint16_t in = 0;
  uint16_t out = 0;
  uint8_t done = 0;
  int16_t token = st.current_token;  // the token whose string is being emitted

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
      uint32_t w = static_cast<uint32_t>(input[in]) | static_cast<uint32_t>(input[in + 1]) << 8 |
                   static_cast<uint32_t>(input[in + 2]) << 16;
      w >>= bit;
      uint16_t used;
      if (mode == LiteralRich) {
        flag = static_cast<uint16_t>(w & 1u);
        w >>= 1;
        need = flag ? width : 8;
        used = static_cast<uint16_t>(need + 1);
      } else {
        need = width;
        used = need;
      }
      value = static_cast<uint16_t>(w & low_mask(need));
      bit = static_cast<uint16_t>(bit + used);
      in = static_cast<uint16_t>(in + (bit >> 3));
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
      value = static_cast<uint16_t>((input[in] >> bit) & low_mask(need));
      bit = static_cast<uint16_t>(bit + need);
      if (bit == 8) {
        bit = 0;
        ++in;
      }
      goto have_value;
    }
    // The value runs past this byte: from here on `bit` counts its missing
    // bits and `need` the bits it has.
    value = static_cast<uint16_t>(input[in++] >> bit);
    {
      uint16_t have = static_cast<uint16_t>(8 - bit);
      bit = static_cast<uint16_t>(need - have);
      need = have;
    }
    if (bit >= 8) {
    whole_byte:
      if (in == avail) {
        resume = 5;
        goto starved;
      }
      value = static_cast<uint16_t>(value | input[in++] << need);
      need = static_cast<uint16_t>(need + 8);
      bit = static_cast<uint16_t>(bit - 8);
    }
    if (bit) {
    last_bits:
      if (in == avail) {
        resume = 6;
        goto starved;
      }
      // This byte stays unconsumed with `bit` of its bits used.
      value = static_cast<uint16_t>(value | (input[in] & low_mask(bit)) << need);
    }

  have_value:
    if (mode == LiteralRich)
      token = flag ? static_cast<int16_t>(value) : static_cast<int16_t>(~value);
    else
      token = static_cast<int16_t>(value - LITERAL_BIAS);
    value = static_cast<uint16_t>(token);
    if (token == 0) {
      in = avail;  // bytes behind the end count as consumed
      done = 1;
      goto finish;
    }

    // The string goes onto the stack last byte first.
    if (token < 0) {
      first = static_cast<uint8_t>(~token);
    } else if (static_cast<uint16_t>(token) > last) {
      first = 0xFF;  // a code not assigned yet stands for the byte 0xFF
    } else {
      uint16_t s = static_cast<uint16_t>(token);
      depth = 0;
      for (;;) {
        age[s] = AGE_USED;
        stack[depth++] = suffix[s];
        int16_t p = load_token(prefix, s);
        if (p <= 0) {
          // Stored prefixes are tokens of this member; anything below -256
          // is left from elsewhere.
          if (p < -256) goto damaged;
          first = static_cast<uint8_t>(~p);
          break;
        }
        // Entries above last_code were not written in this member, and a
        // walk through more entries than exist has met one twice: either
        // way the stream is damaged, and the CRC check will say so.
        if (static_cast<uint16_t>(p) > last || depth == last) goto damaged;
        s = static_cast<uint16_t>(p);
      }
      stack[depth++] = first;
      goto emit;
    }
    stack[0] = first;
    depth = 1;
    goto emit;

  run:
    if (repeat) {
      uint16_t n = static_cast<uint16_t>(space - out);
      if (repeat < n) n = repeat;
      repeat = static_cast<uint16_t>(repeat - n);
      for (; n; --n) output[out++] = last_byte;
      if (repeat) {
        resume = 4;
        goto finish;
      }
    }
  emit:
#if !defined(SFX_DOS16) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Host: a short string without escape bytes leaves in one 8-byte store,
    // within the room; only `depth` of its bytes are counted. The load may
    // start in the state block below the stack, still inside the workspace.
    if (depth && depth <= 8 && !escape && space - out >= 8) {
      uint64_t x;
      __builtin_memcpy(&x, stack + depth - 8, 8);
      x = __builtin_bswap64(x);  // first byte of the string lowest
      uint64_t e = x ^ 0x9090909090909090ull;
      uint64_t escapes = (e - 0x0101010101010101ull) & ~e & 0x8080808080808080ull;
      if (depth < 8) escapes &= (uint64_t{1} << (8 * depth)) - 1;
      if (!escapes) {
        __builtin_memcpy(output + out, &x, 8);
        out = static_cast<uint16_t>(out + depth);
        last_byte = static_cast<uint8_t>(x >> (8 * (depth - 1)));
        depth = 0;
      }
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
          repeat = static_cast<uint16_t>(b - 1);
          goto run;
        }
      } else if (b == RLE_ESCAPE) {
        escape = 1;
      } else {
        output[out++] = b;
        last_byte = b;
      }
    }

    // The string is out: record the token and store the new phrase.
    if (prev != 0) {
      if (history[slot_in_history]) --phrases;
      uint8_t is_phrase = token > 0 ? 1 : 0;
      history[slot_in_history] = is_phrase;
      phrases = static_cast<int16_t>(phrases + is_phrase);
      if (++slot_in_history == HISTORY_LENGTH) slot_in_history = 0;
      uint8_t wanted = phrases >= PHRASE_THRESHOLD ? PhraseRich : LiteralRich;
      if (wanted != mode) {
        mode = wanted;
        limit = limit_for(width, mode);
      }
      uint16_t slot;
      if (last < MAX_PHRASE_CODE) {
        slot = ++last;
        if (last >= limit) limit = limit_for(++width, mode);
      } else {
        slot = replacement(age, search, WIDE_SCAN);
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
  st.current_token = static_cast<int16_t>(value);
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
