// Methods 8 and 9: LZW with codes of 9 to max_width bits, packed eight to a
// code group, and for method 8 a run-length stage behind it.
//
// A code names a string: a byte code (0..255) the byte itself, a table entry
// its prefix entry's string followed by its suffix byte. Each code decoded
// makes the entry next_free: the previous string followed by this string's
// first byte. A code equal to next_free names the entry being made, which is
// the previous string followed by its own first byte. Strings are walked from
// the last byte back onto string_stack and popped to the output.
#include "decoders/lzw.h"

#include "decoders/far_bytes.h"
#include "decoders/fast_paths.h"
#include "decoders/lzw_state.h"
#include "decoders/run_length_stage.h"

using namespace lzw;

void LzwDecoder::reset(uint8_t* workspace, uint16_t max_width, uint16_t run_length_on, DecoderContext* context) {
  Workspace& w = workspace_of(workspace);
  if (max_width > LARGEST_WIDTH) max_width = LARGEST_WIDTH;  // group_bytes holds 13 bytes
  w.max_width = max_width;
  w.table_limit = static_cast<uint16_t>(1u << max_width);
  w.table_restarts = 0;
  // The first step is a table restart, which also starts the first group.
  w.code = CLEAR_CODE;
  // No code came before the first: a first code above 255 is damage.
  w.previous_code = CLEAR_CODE;
  w.first_byte = 0;
  w.next_free = CLEAR_CODE;
  w.code_width = FIRST_WIDTH;
  w.width_limit = FIRST_WIDTH_LIMIT;
  w.group_end = 0;
  w.bit_offset = 0;
  w.group_length = 0;
  w.group_count = 0;
  w.stack_depth = 0;
  w.resume_point = DECODE_CODE;
  w.run_length_on = run_length_on ? 1 : 0;
  w.escape_pending = 0;
  w.repeat_pending = 0;
  // last_byte is left as the member before left it.
  for (uint16_t i = 0; i < 256; ++i) w.suffix_byte[i] = static_cast<uint8_t>(i);
  FastPaths::Lzw::prepare(workspace, context);
}

namespace {

enum ReadResult : uint8_t { READ_OK, READ_CARRIED, READ_END };

// The core, with the fast path `Fast`; inlined into its one caller, expand
// or expand_core.
template <class Fast>
__attribute__((always_inline)) inline uint8_t expand_with(const uint8_t SFX_IN* input, uint16_t& available,
                                                          uint8_t SFX_OUT* output, uint16_t& room, uint8_t* workspace,
                                                          uint16_t final, DecoderContext* context) {
  Workspace& w = workspace_of(workspace);
  // Unconsumed input comes again at the start, so the current group does too.
  Position call = {w, context, input, available, final, output, room, 0, 0, w.group_length, w.bit_offset,
                   w.group_end, DECODE_CODE};
  uint16_t& group_length = call.group_length;
  uint16_t& bit_offset = call.bit_offset;
  int16_t& group_end = call.group_end;

  // The hot fields, in locals for the call.
  uint16_t code, previous_code, next_free, code_width, width_limit, stack_depth;
  uint8_t first_byte;
  auto load = [&] {
    code = w.code;
    previous_code = w.previous_code;
    next_free = w.next_free;
    code_width = w.code_width;
    width_limit = w.width_limit;
    stack_depth = w.stack_depth;
    first_byte = w.first_byte;
  };
  auto store = [&] {
    w.code = code;
    w.previous_code = previous_code;
    w.next_free = next_free;
    w.code_width = code_width;
    w.width_limit = width_limit;
    w.stack_depth = stack_depth;
    w.first_byte = first_byte;
  };
  load();

  // Reads the next code into `code`, first starting a new group when the
  // current one is used up (or was cut short by a clear code or a wider
  // width). A group the input ends in is carried in group_bytes unless the
  // input is final; then its rest serves when 2 bytes or more are left.
  auto read_code = [&]() -> ReadResult {
    if (static_cast<int16_t>(bit_offset) >= group_end) {
      call.group_start = static_cast<uint16_t>(call.group_start + group_length);
      const uint16_t remaining = static_cast<uint16_t>(call.available - call.group_start);
      uint16_t length = code_width;
      if (remaining < code_width) {
        if (call.final == 0) {
          for (uint16_t i = 0; i < remaining; ++i) w.group_bytes[i] = input[call.group_start + i];
          w.group_count = remaining;
          call.group_start = call.available;  // all consumed
          group_length = 0;
          return READ_CARRIED;
        }
        if (remaining < 2) return READ_END;
        length = remaining;
      }
      for (uint16_t i = 0; i < length; ++i) w.group_bytes[i] = input[call.group_start + i];
      w.group_count = length;
      group_length = length;
      bit_offset = 0;
      group_end = static_cast<int16_t>(length * 8 - code_width + 1);
    }
    // The code lies wholly in the group, least significant bit first: two
    // bytes or three.
    const uint16_t at = bit_offset >> 3;
    const uint16_t shift = bit_offset & 7;
    uint32_t bits = w.group_bytes[at] | static_cast<uint32_t>(w.group_bytes[at + 1]) << 8;
    if (shift + code_width > 16) bits |= static_cast<uint32_t>(w.group_bytes[at + 2]) << 16;
    code = static_cast<uint16_t>((bits >> shift) & ((1u << code_width) - 1));
    bit_offset = static_cast<uint16_t>(bit_offset + code_width);
    return READ_OK;
  };

  uint8_t resume = w.resume_point;
  uint8_t done = 0;
  for (;;) switch (resume) {
      case DECODE_CODE: {
        // The stack is empty: every string before this code is out.
        if (Fast::enters(call)) {
          // The fast path works on a copy, so that the core's own position
          // need not live in memory for it.
          Position fast = call;
          store();
          Fast::run(fast);
          load();
          call.written = fast.written;
          call.group_start = fast.group_start;
          group_length = fast.group_length;
          bit_offset = fast.bit_offset;
          group_end = fast.group_end;
          resume = fast.point;
          if (resume == READ_CODE) break;
          if (call.written == call.room) goto stop;  // the code waits
        }
        if (code == CLEAR_CODE) {
          next_free = CLEAR_CODE;
          code_width = FIRST_WIDTH;
          width_limit = FIRST_WIDTH_LIMIT;
          group_end = 0;  // the codes go on in a new group
          ++w.table_restarts;
          resume = READ_CODE;
          break;
        }
        // The walk is bounded: a link to a code not made yet, or a string
        // longer than the stack (a loop), is damage.
        uint16_t c = code;
        uint16_t depth = 0;
        if (c >= next_free) {
          if (previous_code >= next_free) {
            done = 1;
            goto stop;
          }
          w.string_stack[depth++] = first_byte;
          c = previous_code;
        }
        while (c >= 256) {
          if (c >= next_free || depth >= STACK_BYTES - 1) {
            done = 1;
            goto stop;
          }
          w.string_stack[depth++] = w.suffix_byte[c];
          c = w.prefix_code[c];
        }
        first_byte = static_cast<uint8_t>(c);
        w.string_stack[depth++] = first_byte;
        stack_depth = depth;
        if (next_free < w.table_limit) {
          w.prefix_code[next_free] = previous_code;
          w.suffix_byte[next_free] = first_byte;
          ++next_free;
          grow_width(next_free, code_width, width_limit, group_end, w.max_width);
        }
        previous_code = code;
        resume = OUTPUT_STRING;
        break;
      }

      case OUTPUT_REPEAT:
        call.written = static_cast<uint16_t>(
            call.written + run_length_stage::deliver_repeat(w.last_byte, w.repeat_pending, output + call.written,
                                                            static_cast<uint16_t>(call.room - call.written)));
        if (w.repeat_pending != 0) goto stop;
        resume = OUTPUT_STRING;
        break;

      case OUTPUT_STRING:
        if (w.run_length_on == 0) {
          uint16_t n = static_cast<uint16_t>(call.room - call.written);
          if (n > stack_depth) n = stack_depth;
          far_bytes::near_down_to_output(output + call.written, w.string_stack + stack_depth, n, far_bytes::NO_STOP);
          stack_depth = static_cast<uint16_t>(stack_depth - n);
          call.written = static_cast<uint16_t>(call.written + n);
        } else {
          uint16_t escape_pending = w.escape_pending;
          while (stack_depth != 0 && call.written < call.room) {
            const uint8_t b = w.string_stack[--stack_depth];
            call.written = static_cast<uint16_t>(
                call.written + run_length_stage::put(b, escape_pending, w.last_byte, w.repeat_pending,
                                                     output + call.written,
                                                     static_cast<uint16_t>(call.room - call.written)));
          }
          w.escape_pending = static_cast<uint8_t>(escape_pending);
          if (w.repeat_pending != 0) {
            resume = OUTPUT_REPEAT;
            goto stop;
          }
        }
        if (stack_depth != 0) goto stop;  // the room is used up
        resume = READ_CODE;
        break;

      case READ_CODE: {
        const ReadResult r = read_code();
        if (r == READ_END) {
          done = 1;
          goto stop;
        }
        if (r == READ_CARRIED) {
          resume = CARRIED_GROUP;
          goto stop;
        }
        resume = DECODE_CODE;
        if (call.written == call.room) {
          // Without input the group came from group_bytes and is the
          // stream's last: what it still holds is not decoded.
          if (call.available == 0 && call.final != 0) done = 1;
          goto stop;
        }
        break;
      }

      case CARRIED_GROUP: {
        // The group's first bytes are in group_bytes; the rest starts the input.
        const uint16_t missing = static_cast<uint16_t>(code_width - w.group_count);
        const uint16_t taken = call.available < missing ? call.available : missing;
        for (uint16_t i = 0; i < taken; ++i) w.group_bytes[w.group_count + i] = input[i];
        w.group_count = static_cast<uint16_t>(w.group_count + taken);
        if (taken < missing && call.final == 0) {
          call.group_start = call.available;  // all consumed
          group_length = 0;
          goto stop;
        }
        group_length = taken;
        bit_offset = 0;
        group_end = static_cast<int16_t>(w.group_count * 8 - code_width + 1);
        resume = READ_CODE;
        break;
      }
    }

stop:
  store();
  w.bit_offset = bit_offset;
  w.group_length = group_length;
  w.group_end = group_end;
  w.resume_point = resume;
  Fast::end_call(Position(call));
  available = done ? call.available : call.group_start;
  room = call.written;
  return done;
}

}  // namespace

uint8_t LzwDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                           uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context) {
  return expand_with<FastPaths::Lzw>(input, available, output, room, workspace, final, context);
}

uint8_t LzwDecoder::expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                uint16_t& room, uint8_t* workspace, uint16_t final) {
  return expand_with<NoFastPath>(input, available, output, room, workspace, final, nullptr);
}

uint8_t LzwDecoder::expand_dos16(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                 uint16_t& room, uint8_t* workspace, uint16_t final, DecoderContext* context) {
  return expand_with<Dos16FastPaths::Lzw>(input, available, output, room, workspace, final, context);
}
