// The portable core once more, built the way the 16-bit stub builds it:
// without fast paths, so that the tests hold the host build to it.
#define SFX_FAST_PATHS 0
#define LzHuffmanDecoder LzHuffmanDecoderPortable
#include "decoders/lz_huffman.cpp"
#undef LzHuffmanDecoder

void lz_huffman_portable_reset(uint8_t* workspace) { LzHuffmanDecoderPortable::reset(workspace); }

uint8_t lz_huffman_portable_expand(const uint8_t* input, uint16_t& available, uint8_t* output, uint16_t& room,
                                   uint8_t* workspace, uint16_t final, DecoderContext* context) {
  return LzHuffmanDecoderPortable::expand(input, available, output, room, workspace, final, context);
}
