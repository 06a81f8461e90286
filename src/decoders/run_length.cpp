#include "decoders/run_length.h"

// Not expanded yet: the member ends at once and its CRC check reports it.
void RunLengthDecoder::reset() {}
uint8_t RunLengthDecoder::expand(const uint8_t SFX_IN*, uint16_t& available, uint8_t SFX_OUT*,
                                 uint16_t& room, uint16_t) {
  room = 0;
  (void)available;
  return 1;
}
