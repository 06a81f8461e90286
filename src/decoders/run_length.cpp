// Method 3: every byte stands for itself, except the escape byte 0x90. Its
// count byte n repeats the last literal n - 1 more times, and 0x90 0x00 is
// one 0x90, which does not become the last literal (run_length_stage.h holds
// these rules for every run-length stage).
#include "decoders/run_length.h"

#include "decoders/run_length_fast.h"
#include "decoders/run_length_stage.h"

void RunLengthDecoder::reset(RunLengthState& state) {
  state.escape_pending = 0;
  state.repeat_pending = 0;
}

uint8_t RunLengthDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                                 uint16_t& room, RunLengthState& state, uint16_t final) {
  RunLengthState s = state;
  const uint16_t avail = available;
  const uint16_t space = room;
  uint16_t in = 0;
  // Copies owed from the last call come before any further input.
  uint16_t out = run_length_stage::deliver_repeat(s.last_byte, s.repeat_pending, output, space);

  while (out < space && in < avail) {
    if (s.escape_pending == 0 && s.repeat_pending == 0) {
      const run_length_fast::Step step = run_length_fast::literals_and_runs(
          input + in, static_cast<uint16_t>(avail - in), output + out, static_cast<uint16_t>(space - out),
          s.last_byte);
      in = static_cast<uint16_t>(in + step.consumed);
      out = static_cast<uint16_t>(out + step.produced);
      if (out == space || in == avail) break;
    }
    out = static_cast<uint16_t>(out + run_length_stage::put(input[in++], s.escape_pending, s.last_byte,
                                                            s.repeat_pending, output + out,
                                                            static_cast<uint16_t>(space - out)));
  }

  state = s;
  available = in;
  room = out;
  // An escape byte alone at the very end of the member is dropped.
  return (in == avail && final == 1 && s.repeat_pending == 0) ? 1 : 0;
}
