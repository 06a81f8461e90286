// Method 10, the portable core: what the 16-bit build runs, and every build
// wherever a fast path does not.
//
// Tokens are read in the layout and width the code space gives
// (format/adaptive_lzw_codes.h). Each token's string goes through the
// run-length stage; then the dictionary learns the previous token's string
// followed by this string's first byte (adaptive_lzw_state.h).
#include "decoders/adaptive_lzw.h"

#include "decoders/adaptive_lzw_state.h"
#include "decoders/far_bytes.h"
#include "decoders/fast_paths.h"
#include "decoders/run_length_stage.h"

using namespace adaptive_lzw;

namespace {

// Bit budgets of a value read across calls.
static_assert(MAX_CODE_WIDTH - 1 < 2 * 8,
              "a value split after at least one bit needs at most one whole byte, then part of one");
static_assert(7 + 8 <= 16, "a value's first part (up to 7 bits) and a whole byte fit 16 bits");
static_assert(run_length_stage::MAX_REPEAT < MIN_ROOM, "a run fits the room of one call");

// Steps of the loop that never wait, so never stored as a resume point.
enum Step : uint16_t {
  HAVE_VALUE = 7,  // value complete: make it a token and put its string on the stack
  UPDATE = 8,      // the string is out: the dictionary learns
};

uint16_t low_mask(uint16_t bits) { return static_cast<uint16_t>((1u << bits) - 1u); }

// The core, with the fast path `Fast`; inlined into its one caller, expand
// or expand_core.
template <class Fast>
__attribute__((always_inline)) inline uint8_t expand_with(const uint8_t SFX_IN* input, uint16_t& available,
                                                          uint8_t SFX_OUT* output, uint16_t& room,
                                                          uint8_t* workspace, uint16_t final,
                                                          DecoderContext* context) {
  Workspace& ws = *reinterpret_cast<Workspace*>(workspace);
  AdaptiveLzwState& st = ws.state;
  const CodeSpace& codes = st.codes;
  const uint16_t avail = available;
  const uint16_t space = room;
  uint16_t in = 0;
  uint16_t out = 0;
  uint8_t done = 0;

  // What is used per bit or per byte lives in locals; what is used once per
  // token stays in the state.
  uint16_t bit, value, need, flag, depth, escape, repeat;
  uint8_t last_byte;
  auto load = [&] {
    bit = st.bit_position;
    value = static_cast<uint16_t>(st.current_token);
    need = st.bits_needed;
    flag = st.flag_bit;
    depth = st.stack_depth;
    escape = st.escape_pending;
    repeat = st.repeat_pending;
    last_byte = static_cast<uint8_t>(st.last_byte);
  };
  auto store = [&] {
    st.bit_position = bit;
    st.current_token = static_cast<int16_t>(value);
    st.bits_needed = need;
    st.flag_bit = flag;
    st.stack_depth = depth;
    st.escape_pending = escape;
    st.repeat_pending = repeat;
    st.last_byte = last_byte;
  };
  load();
  uint16_t point = st.resume_point;

  for (;;) switch (point) {
      case AT_TOKEN: {
        if (out == space) {
          done = in == avail && final ? 1 : 0;
          goto leave;
        }
        Position p = {ws, context, input, in, avail, output, out, space, AT_TOKEN};
        if (Fast::enters(p)) {
          store();
          Fast::run(p);
          load();
          in = p.in;
          out = p.out;
          if (p.point == MEMBER_ENDS) goto end_member;
          point = p.point;
          break;
        }
        if (codes.mode == LiteralRich) {
          point = AT_FLAG;
        } else {
          need = codes.width;
          point = AT_VALUE;
        }
        break;
      }

      case AT_FLAG:
        if (in == avail) goto wait_for_input;
        flag = (input[in] >> bit) & 1u;
        if (++bit == 8) {
          bit = 0;
          ++in;
        }
        need = flag ? codes.width : 8;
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
          const uint16_t have = static_cast<uint16_t>(8 - bit);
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
        const int16_t token = codes.mode == PhraseRich ? static_cast<int16_t>(value - LITERAL_BIAS)
                              : flag                   ? static_cast<int16_t>(value)
                                                       : static_cast<int16_t>(~value);
        value = static_cast<uint16_t>(token);
        if (token == 0) goto end_member;
        uint8_t first;
        depth = stack_string(ws, token, codes.last, first);
        if (depth == 0) goto end_member;
        st.first_byte = first;
        point = IN_STRING;
        [[fallthrough]];
      }

      case IN_STRING:
        if (escape == 0) {
          // The string's plain bytes up to its next escape byte, in one move.
          const uint16_t n = far_bytes::near_down_to_output(
              output + out, ws.string_stack + depth, depth < space - out ? depth : static_cast<uint16_t>(space - out),
              RLE_ESCAPE);
          if (n != 0) {
            depth = static_cast<uint16_t>(depth - n);
            out = static_cast<uint16_t>(out + n);
            last_byte = ws.string_stack[depth];
          }
        }
        // An escape at a string's end takes its count from the next string.
        while (depth != 0) {
          if (out == space) goto wait_for_room;
          const uint8_t b = ws.string_stack[--depth];
          // Copies a count owes wait for room. repeat_pending means nothing
          // until a count sets it: reset leaves it as it was.
          const bool count = escape != 0 && b != 0;
          out = static_cast<uint16_t>(out + run_length_stage::put(b, escape, last_byte, repeat, output + out,
                                                                       static_cast<uint16_t>(space - out)));
          if (count && repeat != 0) {
            point = IN_RUN;
            goto wait_for_room;
          }
        }
        point = UPDATE;
        break;

      case IN_RUN:
        out = static_cast<uint16_t>(out + run_length_stage::deliver_repeat(last_byte, repeat, output + out,
                                                                           static_cast<uint16_t>(space - out)));
        if (repeat != 0) goto wait_for_room;
        point = IN_STRING;
        break;

      case UPDATE:
        learn(ws, static_cast<int16_t>(value));
        point = AT_TOKEN;
        break;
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

}  // namespace

void AdaptiveLzwDecoder::reset(uint8_t* workspace) {
  Workspace& ws = *reinterpret_cast<Workspace*>(workspace);
  AdaptiveLzwState& st = ws.state;
  st.codes = FIRST_CODE_SPACE;
  st.previous_token = 0;
  st.search_start = 1;
  st.stack_depth = 0;
  st.history = {0, 0};
  st.escape_pending = 0;
  st.bit_position = 0;
  st.resume_point = AT_TOKEN;
  for (uint16_t i = 0; i < HISTORY_LENGTH; ++i) ws.code_history[i] = 0;
}

uint8_t AdaptiveLzwDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                   uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context) {
  return expand_with<FastPaths::AdaptiveLzw>(input, available, output, room, workspace, final, context);
}

uint8_t AdaptiveLzwDecoder::expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                        uint16_t& room, uint8_t* workspace, uint16_t final) {
  return expand_with<NoFastPath>(input, available, output, room, workspace, final, nullptr);
}

uint8_t AdaptiveLzwDecoder::expand_dos16(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                         uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context) {
  return expand_with<Dos16FastPaths::AdaptiveLzw>(input, available, output, room, workspace, final, context);
}
