#include "decoders/adaptive_lzw.h"

// Not expanded yet: the member ends at once and its CRC check reports it.
void AdaptiveLzwDecoder::reset(uint8_t*) {}
uint8_t AdaptiveLzwDecoder::expand(const uint8_t SFX_IN*, uint16_t& available, uint8_t SFX_OUT*, uint16_t& room,
                     uint8_t*, uint16_t) {
  room = 0;
  (void)available;
  return 1;
}
