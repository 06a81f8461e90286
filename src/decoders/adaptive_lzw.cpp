// Method 10, the portable core: what the 16-bit build runs, and the host
// build wherever its fast path (adaptive_lzw_fast.cpp) does not.
//
// Codes are read least significant bit first. In the LiteralRich layout a
// flag bit comes first: 0 for an 8-bit literal, 1 for a code_width-bit
// phrase code (0 the end). In the PhraseRich layout every code is
// code_width bits, and value - 256 is the token. Each token's string goes
// through the run-length stage; then the dictionary learns the previous
// token's string plus this one's first byte.
#include "decoders/adaptive_lzw.h"

#include "decoders/fast_paths.h"
#include "decoders/run_length_stage.h"

namespace {

using Alzw = AdaptiveLzwDecoder;

// Bit budgets.
static_assert(Alzw::MAX_PHRASE_CODE < (1u << Alzw::MAX_CODE_WIDTH), "every phrase code fits the widest code");
static_assert((1u << Alzw::MAX_CODE_WIDTH) <= 0xFFFFu, "width_limit fits 16 bits");
static_assert(Alzw::PHRASE_THRESHOLD - 1 >= Alzw::LITERAL_BIAS,
              "PhraseRich comes only once codes are 9 bits wide: width_limit never goes below 0");
static_assert(Alzw::PHRASE_THRESHOLD <= Alzw::HISTORY_LENGTH, "the history can reach the threshold");
static_assert(Alzw::MAX_CODE_WIDTH - 1 < 2 * 8,
              "a value split after at least one bit needs at most one whole byte, then part of one");
static_assert(7 + 8 <= 16, "a value's first part (up to 7 bits) and a whole byte fit 16 bits");
static_assert(Alzw::TABLE_ENTRIES >= Alzw::MAX_PHRASE_CODE + 1,
              "the stack holds a walk through every phrase and one literal");
static_assert(run_length_stage::MAX_REPEAT < MIN_ROOM, "a run fits the room of one call");

// Steps of the loop that never wait, so never stored as a resume point.
enum Step : uint16_t {
  HAVE_VALUE = 7,  // value complete: make it a token and put its string on the stack
  UPDATE = 8,      // the string is out: record the token, learn a phrase
};

uint16_t low_mask(uint16_t bits) { return static_cast<uint16_t>((1u << bits) - 1u); }

// last_code at which the code grows a bit: in PhraseRich the literals and
// the end take the first 257 values.
uint16_t limit_for(uint8_t width, uint8_t mode) {
  uint16_t limit = static_cast<uint16_t>(1u << width);
  if (mode == Alzw::PhraseRich) limit = static_cast<uint16_t>(limit - Alzw::LITERAL_BIAS);
  return limit;
}

// Pushes the string of phrase s (1..last) onto the stack, last byte first,
// and sets every entry on the way to AGE_USED. Returns its length and sets
// `first`, or returns 0 for a chain that no sound stream makes. Entries
// 1..last were all written in this member, so their prefixes are tokens
// other than the end.
uint16_t push_string(AdaptiveLzwWorkspace& ws, int16_t s, uint16_t last, uint8_t& first) {
  uint16_t depth = 0;
  for (;;) {
    ws.age[s] = Alzw::AGE_USED;
    ws.string_stack[depth++] = ws.suffix_byte[s];
    s = ws.prefix_token[s];
    if (s < 0) break;
    // A prefix above last_code was not assigned yet when it was stored,
    // and a walk through more entries than exist has met one twice: the
    // stream is damaged, and the CRC check will say so.
    if (static_cast<uint16_t>(s) > last || depth == last) return 0;
  }
  first = static_cast<uint8_t>(~s);
  ws.string_stack[depth++] = first;
  return depth;
}

}  // namespace

uint16_t AdaptiveLzwDecoder::find_replacement(uint8_t* age, uint16_t& search_start) {
  // Every visited entry loses one; the first of age 1 ends the search, else
  // one full pass picks the first lowest.
  uint16_t s = search_start, slot = 0, best = 257;
  do {
    s = s == MAX_PHRASE_CODE ? 1 : static_cast<uint16_t>(s + 1);
    if (age[s] < best) {
      slot = s;
      best = age[s];
    }
  } while (--age[s] != 0 && s != search_start);
  search_start = s;
  return slot;
}

void AdaptiveLzwDecoder::reset(uint8_t* workspace) {
  AdaptiveLzwWorkspace& ws = *reinterpret_cast<AdaptiveLzwWorkspace*>(workspace);
  AdaptiveLzwState& st = ws.state;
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
  st.resume_point = AT_TOKEN;
  for (uint16_t i = 0; i < HISTORY_LENGTH; ++i) ws.code_history[i] = 0;
}

template <class Fast>
uint8_t AdaptiveLzwDecoder::expand_with(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                        uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context) {
  using namespace adaptive_lzw;
  AdaptiveLzwWorkspace& ws = *reinterpret_cast<AdaptiveLzwWorkspace*>(workspace);
  AdaptiveLzwState& st = ws.state;
  const uint16_t avail = available;
  const uint16_t space = room;
  uint16_t in = 0;
  uint16_t out = 0;
  uint8_t done = 0;

  // The fields used per bit or per byte live in locals; those used once per
  // token (search_start, phrase_count, history_index) stay in the state.
  uint8_t width, mode, first, last_byte;
  uint16_t limit, last, value, depth, escape, repeat, bit, flag, need;
  int16_t prev;
  auto load = [&] {
    width = st.code_width;
    limit = st.width_limit;
    mode = st.code_mode;
    last = st.last_code;
    first = static_cast<uint8_t>(st.first_byte);
    prev = st.previous_token;
    value = static_cast<uint16_t>(st.current_token);
    depth = st.stack_depth;
    escape = st.escape_pending;
    repeat = st.repeat_pending;
    last_byte = static_cast<uint8_t>(st.last_byte);
    bit = st.bit_position;
    flag = st.flag_bit;
    need = st.bits_needed;
  };
  auto store = [&] {
    st.code_width = width;
    st.width_limit = limit;
    st.code_mode = mode;
    st.last_code = last;
    st.first_byte = first;
    st.previous_token = prev;
    st.current_token = static_cast<int16_t>(value);
    st.stack_depth = depth;
    st.escape_pending = escape;
    st.repeat_pending = repeat;
    st.last_byte = last_byte;
    st.bit_position = bit;
    st.flag_bit = flag;
    st.bits_needed = need;
  };
  load();
  uint16_t point = st.resume_point;

  for (;;) switch (point) {
      case AT_TOKEN:
        if (out == space) {
          done = in == avail && final ? 1 : 0;
          goto leave;
        }
        {
          Position p = {ws, context, input, in, avail, output, out, space, last, escape, prev, AT_TOKEN};
          if (Fast::enters(p)) {
            store();
            Fast::run(p);
            load();
            in = p.in;
            out = p.out;
            if (p.point == MEMBER_ENDS) goto end_member;
            if (p.point == IN_STRING) {
              point = IN_STRING;
              break;
            }
            if (out == space) break;
          }
        }
        if (mode == LiteralRich) {
          point = AT_FLAG;
        } else {
          need = width;
          point = AT_VALUE;
        }
        break;

      case AT_FLAG:
        if (in == avail) goto wait_for_input;
        flag = (input[in] >> bit) & 1u;
        if (++bit == 8) {
          bit = 0;
          ++in;
        }
        need = flag ? width : 8;
        point = AT_VALUE;
        [[fallthrough]];

      case AT_VALUE:
        if (in == avail) goto wait_for_input;
        if (need <= 8 - bit) {
          value = static_cast<uint16_t>((input[in] >> bit) & low_mask(need));
          bit = static_cast<uint16_t>(bit + need);
          if (bit == 8) {
            bit = 0;
            ++in;
          }
          point = HAVE_VALUE;
          break;
        }
        // The value runs past this byte: from here on `bit` counts its
        // missing bits and `need` the bits it has.
        value = static_cast<uint16_t>(input[in++] >> bit);
        {
          uint16_t have = static_cast<uint16_t>(8 - bit);
          bit = static_cast<uint16_t>(need - have);
          need = have;
        }
        point = bit >= 8 ? AT_WHOLE_BYTE : AT_LAST_BITS;
        break;

      case AT_WHOLE_BYTE:
        if (in == avail) goto wait_for_input;
        value = static_cast<uint16_t>(value | input[in++] << need);
        need = static_cast<uint16_t>(need + 8);
        bit = static_cast<uint16_t>(bit - 8);
        if (bit == 0) {
          point = HAVE_VALUE;
          break;
        }
        point = AT_LAST_BITS;
        [[fallthrough]];

      case AT_LAST_BITS:
        if (in == avail) goto wait_for_input;
        // This byte stays unconsumed with `bit` of its bits used.
        value = static_cast<uint16_t>(value | (input[in] & low_mask(bit)) << need);
        point = HAVE_VALUE;
        [[fallthrough]];

      case HAVE_VALUE: {
        int16_t token = mode == PhraseRich ? static_cast<int16_t>(value - LITERAL_BIAS)
                        : flag             ? static_cast<int16_t>(value)
                                           : static_cast<int16_t>(~value);
        value = static_cast<uint16_t>(token);
        if (token == 0) goto end_member;
        if (token > 0 && static_cast<uint16_t>(token) <= last) {
          depth = push_string(ws, token, last, first);
          if (depth == 0) goto end_member;
        } else {
          // A literal, or a code not assigned yet, which stands for 0xFF.
          first = token < 0 ? static_cast<uint8_t>(~token) : 0xFF;
          ws.string_stack[0] = first;
          depth = 1;
        }
        point = IN_STRING;
        [[fallthrough]];
      }

      case IN_STRING:
        // The bytes go through the run-length stage: 0x90 and a count byte
        // n repeat the last ordinary byte n - 1 more times, 0x90 0x00 is
        // one 0x90. An escape at a string's end takes its count from the
        // next string. repeat_pending is read only from here on, so reset
        // leaves it as it was.
        while (depth != 0) {
          if (out == space) goto wait_for_room;
          const uint8_t b = ws.string_stack[--depth];
          if (escape != 0) {
            escape = 0;
            if (b != 0) {
              repeat = static_cast<uint16_t>(b - 1);
              point = IN_RUN;
              break;
            }
            output[out++] = RLE_ESCAPE;
          } else if (b == RLE_ESCAPE) {
            escape = 1;
          } else {
            output[out++] = b;
            last_byte = b;
          }
        }
        if (point == IN_STRING) point = UPDATE;
        break;

      case IN_RUN:
        out = static_cast<uint16_t>(
            out + run_length_stage::deliver_repeat(last_byte, repeat, output + out, static_cast<uint16_t>(space - out)));
        if (repeat != 0) goto wait_for_room;
        point = IN_STRING;
        break;

      case UPDATE: {
        const int16_t token = static_cast<int16_t>(value);
        if (prev != 0) {
          // The token's kind goes into the history, and the layout follows
          // how many of the last 500 tokens were phrases.
          uint8_t& kind = ws.code_history[st.history_index];
          const uint8_t is_phrase = token > 0 ? 1 : 0;
          st.phrase_count = static_cast<int16_t>(st.phrase_count - kind + is_phrase);
          kind = is_phrase;
          if (++st.history_index == HISTORY_LENGTH) st.history_index = 0;
          const uint8_t wanted = st.phrase_count >= PHRASE_THRESHOLD ? PhraseRich : LiteralRich;
          if (wanted != mode) {
            mode = wanted;
            limit = limit_for(width, mode);
          }
          // The new phrase, the previous string and this one's first byte,
          // takes the next code or, once all are taken, a worn-out one.
          uint16_t slot;
          if (last < MAX_PHRASE_CODE) {
            slot = ++last;
            if (last >= limit) limit = limit_for(++width, mode);
          } else {
            slot = find_replacement(ws.age, st.search_start);
          }
          ws.prefix_token[slot] = prev;
          ws.suffix_byte[slot] = first;
          ws.age[slot] = AGE_NEW;
        }
        prev = token;
        point = AT_TOKEN;
        break;
      }
    }

wait_for_input:
  // Every byte is consumed; with no more to come the stream ends here.
  done = final ? 1 : 0;
  goto leave;

wait_for_room:
  done = 0;
  goto leave;

end_member:
  // The end token, or a damaged chain: the bytes behind count as consumed.
  in = avail;
  done = 1;

leave:
  store();
  st.resume_point = point;
  available = in;
  room = out;
  return done;
}

uint8_t AdaptiveLzwDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                   uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context) {
  return expand_with<FastPaths::AdaptiveLzw>(input, available, output, room, workspace, final, context);
}

uint8_t AdaptiveLzwDecoder::expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                        uint16_t& room, uint8_t* workspace, uint16_t final) {
  return expand_with<NoFastPath>(input, available, output, room, workspace, final, nullptr);
}
