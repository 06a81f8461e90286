#include "decoders/run_length.h"

#include <cstring>

#include "decoders/run_length_stage.h"

namespace {

// Static storage: method 3 has no workspace. last_byte is carried from one
// member to the next, since reset leaves it alone.
uint16_t escape_pending;
uint8_t last_byte;
uint16_t repeat_pending;

}  // namespace

void RunLengthDecoder::reset() {
  escape_pending = 0;
  repeat_pending = 0;
}

uint8_t RunLengthDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                 uint16_t& room, uint16_t final) {
  const uint16_t avail = available;
  const uint16_t space = room;
  uint16_t ip = 0, op = 0;

  // Owed copies come before any further input.
  op = static_cast<uint16_t>(op + run_length_stage::deliver_repeat(last_byte, repeat_pending, output, space));

  while (op < space && ip < avail) {
    if (escape_pending == 0) {
      // A stretch of literals up to the next escape byte.
      uint16_t n = static_cast<uint16_t>(avail - ip);
      if (n > space - op) n = static_cast<uint16_t>(space - op);
      const uint8_t SFX_IN* src = input + ip;
      uint8_t SFX_OUT* dst = output + op;
      uint16_t k = 0;
#if !defined(SFX_DOS16)
      while (k + 8u <= n) {
        uint64_t w;
        std::memcpy(&w, src + k, 8);
        if (run_length_stage::has_escape(w)) break;
        std::memcpy(dst + k, &w, 8);
        k = static_cast<uint16_t>(k + 8);
      }
#endif
      while (k < n && src[k] != RLE_ESCAPE) {
        dst[k] = src[k];
        ++k;
      }
      if (k != 0) {
        last_byte = src[k - 1];
        ip = static_cast<uint16_t>(ip + k);
        op = static_cast<uint16_t>(op + k);
        continue;
      }
      // src[0] is the escape byte: its count byte decides.
#if !defined(SFX_DOS16)
      // The pair whole in the input and its run whole in the room: no state.
      if (ip + 1u < avail) {
        uint8_t count = src[1];
        if (count == 0) {
          dst[0] = RLE_ESCAPE;
          ip = static_cast<uint16_t>(ip + 2);
          op = static_cast<uint16_t>(op + 1);
          continue;
        }
        if (count - 1u <= static_cast<uint16_t>(space - op)) {
          run_length_stage::fill(dst, last_byte, static_cast<uint16_t>(count - 1));
          ip = static_cast<uint16_t>(ip + 2);
          op = static_cast<uint16_t>(op + count - 1);
          continue;
        }
      }
#endif
      escape_pending = 1;
      ++ip;
      continue;
    }
    uint8_t b = input[ip++];
    op = static_cast<uint16_t>(op + run_length_stage::put(b, escape_pending, last_byte, repeat_pending,
                                                          output + op, static_cast<uint16_t>(space - op)));
  }

  available = ip;
  room = op;
  // A lone escape byte at the very end is dropped.
  return (ip == avail && final == 1 && repeat_pending == 0) ? 1 : 0;
}
