// Method 3 on the host: literals eight at a time, escape pairs whole. It
// runs while input and room last and hands back, with the same state, at an
// escape byte whose count byte is not in the input or whose run does not
// fit the room.
#include "decoders/host/run_length_fast.h"

#include <cstring>

namespace run_length {

void HostFastPath::run(Position& p) {
  const uint8_t* const input = p.input;
  uint8_t* const output = p.output;
  const uint16_t available = p.available, room = p.room;
  uint8_t& last_byte = p.state.last_byte;
  uint16_t in = p.in, out = p.out;
  for (;;) {
    // Literals up to the next escape byte.
    const uint16_t n = static_cast<uint16_t>(available - in < room - out ? available - in : room - out);
    uint16_t k = 0;
    while (k + 8u <= n) {
      uint64_t w;
      std::memcpy(&w, input + in + k, 8);
      if (has_escape(w)) break;
      std::memcpy(output + out + k, &w, 8);
      k = static_cast<uint16_t>(k + 8);
    }
    while (k < n && input[in + k] != RLE_ESCAPE) {
      output[out + k] = input[in + k];
      ++k;
    }
    if (k != 0) last_byte = input[in + k - 1];
    in = static_cast<uint16_t>(in + k);
    out = static_cast<uint16_t>(out + k);
    if (k == n) break;  // input or room used up

    // input[in] is an escape byte: its pair, when whole and its run fits.
    if (in + 1u >= available) break;
    const uint8_t count = input[in + 1];
    if (count == 0) {
      output[out] = RLE_ESCAPE;
      out = static_cast<uint16_t>(out + 1);
    } else {
      if (count - 1u > static_cast<uint16_t>(room - out)) break;
      fill(output + out, last_byte, static_cast<uint16_t>(count - 1));
      out = static_cast<uint16_t>(out + count - 1);
    }
    in = static_cast<uint16_t>(in + 2);
  }
  p.in = in;
  p.out = out;
}

}  // namespace run_length
