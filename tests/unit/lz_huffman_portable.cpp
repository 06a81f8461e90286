// The decoder once more, built the way the 16-bit stub builds it (32-bit bit
// buffer, byte-by-byte refill, no bulk loop), so the tests cover that path on
// the host too.
#define LzHuffmanDecoder LzHuffmanDecoderPortable
#define SFX_LZH_PORTABLE 1
#include "decoders/lz_huffman.cpp"
#undef LzHuffmanDecoder

void lz_huffman_portable_reset(uint8_t* workspace) { LzHuffmanDecoderPortable::reset(workspace); }

uint8_t lz_huffman_portable_expand(const uint8_t* input, uint16_t& available, uint8_t* output, uint16_t& room,
                            uint8_t* workspace, uint16_t final) {
  return LzHuffmanDecoderPortable::expand(input, available, output, room, workspace, final);
}
