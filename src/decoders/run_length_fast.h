// The host's fast path for method 3. Without fast paths (the DOS build) it
// takes no step, and the core does all the work byte by byte.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"

namespace run_length_fast {

struct Step {
  uint16_t consumed;
  uint16_t produced;
};

#if SFX_FAST_PATHS
// Entry: no escape byte waiting for its count and no copies owed. Copies
// literals eight at a time and expands whole escape pairs whose run fits the
// room; stops before an escape byte whose count byte is not in the input or
// whose run does not fit, and when input or room is used up. It leaves the
// state as it found it, but for last_byte.
Step literals_and_runs(const uint8_t* input, uint16_t available, uint8_t* output, uint16_t room,
                       uint8_t& last_byte);
#else
inline Step literals_and_runs(const uint8_t SFX_IN*, uint16_t, uint8_t SFX_OUT*, uint16_t, uint8_t&) {
  return {0, 0};
}
#endif

}  // namespace run_length_fast
