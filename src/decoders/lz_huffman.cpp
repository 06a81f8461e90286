// Method 11's portable core: the member's code table, then codes of its tree
// for literals, the end and match lengths, each match followed by its
// distance in the fixed distance code and 0 to 7 low bits; an 8,192-byte
// window that starts out as spaces. This is what the 16-bit build runs.
//
// Bits are taken the way the consumption counts are defined: a byte when a
// step needs more bits than are held, two at once when a code walk finds the
// buffer empty (one when only one is left). At a code's root a fast path may
// take over; it hands back the same bits, input and output as this core
// would have, so both agree under every split.
#include "decoders/lz_huffman.h"

#include <cstring>

#include "decoders/far_bytes.h"
#include "decoders/fast_paths.h"
#include "decoders/lz_huffman_state.h"

using namespace lz_huffman;

namespace {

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

// Copies a match byte by byte, so that it may overlap its own output; what
// lies before this call's output comes from the window.
void copy_match(uint8_t SFX_OUT* out, unsigned pos, unsigned length, unsigned distance, const uint8_t* window) {
  for (unsigned i = 0; i < length; ++i, ++pos)
    out[pos] = distance > pos ? window[WINDOW_SIZE - (distance - pos)] : out[pos - distance];
}

// Brings the window up to date after p bytes written in this call: it ends
// with the last of them. The output never lies in the workspace.
void update_window(uint8_t* window, const uint8_t SFX_OUT* output, unsigned p) {
  const unsigned m = p < WINDOW_SIZE ? p : WINDOW_SIZE;
  std::memmove(window, window + m, WINDOW_SIZE - m);
  far_bytes::output_to_near(window + (WINDOW_SIZE - m), output + (p - m), static_cast<uint16_t>(m));
}

// The core, with the fast path `Fast`; inlined into its one caller, expand
// or expand_core.
template <class Fast>
__attribute__((always_inline)) inline uint8_t expand_with(const uint8_t SFX_IN* input, uint16_t& available,
                                                          uint8_t SFX_OUT* output, uint16_t& room, uint8_t* workspace,
                                                          uint16_t final, DecoderContext* context) {
  State& s = *reinterpret_cast<State*>(workspace);
  const uint8_t SFX_IN* in = input;
  const uint8_t SFX_IN* const in_end = input + available;
  const unsigned limit = room;
  unsigned pos = 0;  // bytes written in this call
  uint8_t done = 0;

  // Hot fields in locals. At most 15 bits are held between calls, and a
  // step takes a byte only when it holds fewer than it needs (16 at most):
  // 23 bits at most, above them zeros.
  unsigned count = s.bit_count & 15u;
  uint32_t bits = s.bit_buffer & ((1u << count) - 1);
  uint8_t point = s.resume_point;
  unsigned node = 0, length = 0, code = 0, low_bits = 0;
  switch (point) {
    case AT_WALK:
      node = s.pending;
      break;
    case AT_MATCH:
    case AT_DISTANCE:
      length = s.pending;
      break;
    case AT_LOW_BITS:
      code = s.pending;
      length = s.aux & 0xFF;
      low_bits = (s.aux >> 8) & MAX_LOW_BITS;
      s.aux = 0;  // now the zeros lent: none yet (see State)
      break;
    default:
      break;
  }
  auto take_byte = [&] {
    bits |= static_cast<uint32_t>(*in++) << count;
    count += 8;
  };
  auto take_bits = [&](unsigned n) {
    unsigned v = bits & ((1u << n) - 1);
    bits >>= n;
    count -= n;
    return v;
  };
  // Makes `n` bits held for a distance; once the stream has ended, missing
  // bytes read as zeros. False when the input is used up before that, or
  // when the zeros a sound stream could need are spent.
  auto hold_distance_bits = [&](unsigned n) {
    while (count < n) {
      if (in != in_end) {
        take_byte();
      } else if (final && s.aux < LENT_ZERO_LIMIT) {
        ++s.aux;
        count += 8;
      } else {
        return false;
      }
    }
    return true;
  };

  if (limit == 0) goto suspend;  // nowhere to put a byte
  for (;;) {
    switch (point) {
      // The code table: node_count, value_width, then the values.
      case AT_COUNT_LOW:
        if (in == in_end) goto input_used_up;
        s.aux = *in++;
        point = AT_COUNT_HIGH;
        continue;
      case AT_COUNT_HIGH:
        if (in == in_end) goto input_used_up;
        s.node_count = static_cast<uint16_t>(s.aux | (*in++ << 8));
        s.aux = s.node_count;
        point = AT_WIDTH;
        if (s.node_count < 2 || s.node_count > MAX_TABLE_ENTRIES) goto damaged;
        continue;
      case AT_WIDTH:
        if (in == in_end) goto input_used_up;
        s.pending = *in++;
        point = AT_VALUES;
        if (s.pending == 0 || s.pending > MAX_VALUE_WIDTH) goto damaged;
        continue;
      case AT_VALUES:
        while (s.aux != 0) {
          while (count < s.pending) {
            if (in == in_end) goto input_used_up;
            take_byte();
          }
          s.code_table[s.node_count - s.aux] = static_cast<uint16_t>(take_bits(s.pending));
          --s.aux;
        }
        // aux is now 0: no zero lent yet.
        if (!finish_table(s.code_table, s.node_count)) goto damaged;
        std::memset(s.window, SPACE_FILL, WINDOW_SIZE);
        Fast::prepare(workspace, context);
        point = AT_ROOT;
        continue;

      // The codes.
      case AT_ROOT: {
        Position run = {workspace, context, bits, count, in, in_end, output, pos, limit, Position::Handback, 0};
        if (Fast::enters(run)) {
          Fast::run(run);
          bits = run.bits;
          count = run.count;
          in = run.in;
          pos = run.pos;
          if (run.stop == Position::End) goto finished;
          if (run.stop == Position::RoomFull) goto suspend;
          if (run.stop == Position::MatchWaits) {
            length = run.length;
            point = AT_MATCH;
            continue;
          }
        }
        node = static_cast<uint16_t>(s.node_count - 2);
        point = AT_WALK;
        [[fallthrough]];
      }
      case AT_WALK: {
        uint16_t entry;
        for (;;) {
          if (count == 0) {
            if (in == in_end) {
              if (final) goto finished;  // an incomplete code is dropped
              goto suspend;
            }
            take_byte();
            if (in != in_end) take_byte();
          }
          entry = s.code_table[node + take_bits(1)];
          if (entry & LEAF_FLAG) break;
          node = entry;
        }
        const unsigned symbol = entry & 0x7FFFu;
        if (symbol < 256) {
          output[pos++] = static_cast<uint8_t>(symbol);
          point = AT_ROOT;
          if (pos == limit) goto suspend;
          continue;
        }
        if (symbol == END_OF_STREAM) goto finished;
        length = symbol - LENGTH_BIAS;
        point = AT_MATCH;
        [[fallthrough]];
      }
      case AT_MATCH:
        // Only into a room larger than the match.
        if (limit - pos <= length) goto suspend;
        point = AT_DISTANCE;
        [[fallthrough]];
      case AT_DISTANCE:
        // A match resumed here was started in a larger room.
        if (limit - pos <= length) goto suspend;
        if (!hold_distance_bits(DISTANCE_PEEK_BITS)) goto bits_short;
        code = DISTANCE_LOOKUP.code[bits & 0xFF];
        take_bits(DISTANCE_LOOKUP.bits[code]);
        {
          const uint32_t t = static_cast<uint32_t>(s.reach) + pos;
          low_bits = low_bit_count(t > REACH_LIMIT ? REACH_LIMIT : t);
        }
        point = AT_LOW_BITS;
        [[fallthrough]];
      case AT_LOW_BITS:
        if (limit - pos <= length) goto suspend;
        if (!hold_distance_bits(low_bits)) goto bits_short;
        copy_match(output, pos, length, (code << low_bits) + take_bits(low_bits) + 1, s.window);
        pos += length;
        point = AT_ROOT;
        continue;
      default:
        goto damaged;
    }
  }

suspend:
  if (pos != 0) update_window(s.window, output, pos);
  switch (point) {
    case AT_WALK:
      s.pending = static_cast<uint16_t>(node);
      break;
    case AT_MATCH:
    case AT_DISTANCE:
      s.pending = static_cast<uint16_t>(length);
      break;
    case AT_LOW_BITS:
      s.pending = static_cast<uint16_t>(code);
      s.aux = static_cast<uint16_t>(length | (low_bits << 8));
      break;
    default:
      break;
  }
  s.resume_point = point;
  s.bit_buffer = static_cast<uint16_t>(bits);
  s.bit_count = static_cast<uint8_t>(count);
  goto leave;

input_used_up:  // inside the table
bits_short:      // for a distance: more zeros than a sound stream needs, if final
  if (!final) goto suspend;
  goto finished;

damaged:  // a table no valid stream has: end the member, the CRC reports it
finished:
  done = 1;  // the bytes taken count as consumed; window and resume state stay

leave:
  {
    const uint32_t r = static_cast<uint32_t>(s.reach) + pos;
    s.reach = static_cast<uint16_t>(r > REACH_LIMIT ? REACH_LIMIT : r);
  }
  available = static_cast<uint16_t>(in - input);
  room = static_cast<uint16_t>(pos);
  return done;
}

}  // namespace

void LzHuffmanDecoder::reset(uint8_t* workspace) {
  State& s = *reinterpret_cast<State*>(workspace);
  s.node_count = 0;
  s.reach = REACH_START;
  s.resume_point = AT_COUNT_LOW;
  s.bit_count = 0;
  s.aux = 0;
}

uint8_t LzHuffmanDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                 uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context) {
  return expand_with<FastPaths::LzHuffman>(input, available, output, room, workspace, final, context);
}

uint8_t LzHuffmanDecoder::expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                      uint16_t& room, uint8_t* workspace, uint16_t final) {
  return expand_with<NoFastPath>(input, available, output, room, workspace, final, nullptr);
}

uint8_t LzHuffmanDecoder::expand_dos16(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                       uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context) {
  return expand_with<Dos16FastPaths::LzHuffman>(input, available, output, room, workspace, final, context);
}
