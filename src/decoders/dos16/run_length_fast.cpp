// Method 3 in the 16-bit build: the literals up to the next escape byte,
// found by one scan and moved as one block. The core takes the escape pair
// that follows (its run is one fill there, run_length_stage.h).
#include "decoders/dos16/run_length_fast.h"

#include "decoders/far_bytes.h"

namespace run_length {

void Dos16FastPath::run(Position& p) {
  const uint16_t left = static_cast<uint16_t>(p.available - p.in);
  const uint16_t space = static_cast<uint16_t>(p.room - p.out);
  const uint16_t k = far_bytes::find_in_input(p.input + p.in, left < space ? left : space, RLE_ESCAPE);
  if (k == 0) return;
  far_bytes::input_to_output(p.output + p.out, p.input + p.in, k);
  p.in = static_cast<uint16_t>(p.in + k);
  p.out = static_cast<uint16_t>(p.out + k);
  p.state.last_byte = p.input[p.in - 1];
}

}  // namespace run_length
