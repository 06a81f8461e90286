// Method 3's fast path in the 16-bit build (run_length_fast.cpp).
#pragma once

#include "decoders/run_length.h"

namespace run_length {

struct Dos16FastPath : NoFastPath {
  // No escape byte waiting for its count and no copies owed.
  static bool enters(const Position& p) { return p.state.escape_pending == 0 && p.state.repeat_pending == 0; }
  // Writes the literals up to the next escape byte, or up to the end of the
  // input or the room; leaves the state as it found it, but for last_byte.
  static void run(Position& p);
};

}  // namespace run_length
