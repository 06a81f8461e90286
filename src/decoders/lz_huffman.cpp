#include "decoders/lz_huffman.h"

// Not expanded yet: the member ends at once and its CRC check reports it.
void LzHuffmanDecoder::reset(uint8_t*) {}
uint8_t LzHuffmanDecoder::expand(const uint8_t SFX_IN*, uint16_t& available, uint8_t SFX_OUT*, uint16_t& room,
                     uint8_t*, uint16_t) {
  room = 0;
  (void)available;
  return 1;
}
