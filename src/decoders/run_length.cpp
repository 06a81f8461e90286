// Method 3: every byte stands for itself, except the escape byte 0x90. Its
// count byte n repeats the last literal n - 1 more times, and 0x90 0x00 is
// one 0x90, which does not become the last literal (run_length_stage.h holds
// these rules for every run-length stage).
#include "decoders/run_length.h"

#include "decoders/fast_paths.h"
#include "decoders/run_length_stage.h"

namespace {

// The core, with the fast path `Fast`; inlined into its one caller, expand
// or expand_core.
template <class Fast>
__attribute__((always_inline)) inline uint8_t expand_with(const uint8_t SFX_IN* input, uint16_t& available,
                                                          uint8_t SFX_OUT* output, uint16_t& room, RunLengthState& s,
                                                          uint16_t final) {
  run_length::Position p = {input, 0, available, output, 0, room, s};
  // Copies owed from the last call come before any further input.
  p.out = run_length_stage::deliver_repeat(s.last_byte, s.repeat_pending, output, room);

  while (p.out < p.room && p.in < p.available) {
    if (Fast::enters(p)) {
      Fast::run(p);
      if (p.out == p.room || p.in == p.available) break;
    }
    p.out = static_cast<uint16_t>(p.out + run_length_stage::put(input[p.in++], s.escape_pending, s.last_byte,
                                                                s.repeat_pending, output + p.out,
                                                                static_cast<uint16_t>(p.room - p.out)));
  }

  available = p.in;
  room = p.out;
  // An escape byte alone at the very end of the member is dropped.
  return (p.in == p.available && final == 1 && s.repeat_pending == 0) ? 1 : 0;
}

}  // namespace

void RunLengthDecoder::reset(RunLengthState& state) {
  state.escape_pending = 0;
  state.repeat_pending = 0;
}

uint8_t RunLengthDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                 uint16_t& room, RunLengthState& state, uint16_t final) {
  return expand_with<FastPaths::RunLength>(input, available, output, room, state, final);
}

uint8_t RunLengthDecoder::expand_core(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                      uint16_t& room, RunLengthState& state, uint16_t final) {
  return expand_with<NoFastPath>(input, available, output, room, state, final);
}

uint8_t RunLengthDecoder::expand_dos16(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                       uint16_t& room, RunLengthState& state, uint16_t final) {
  return expand_with<Dos16FastPaths::RunLength>(input, available, output, room, state, final);
}
