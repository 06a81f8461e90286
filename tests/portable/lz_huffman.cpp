// Method 11's portable core alone (portable_cores.h).
#define SFX_PORTABLE_ONLY 1
// Renaming the class while its source is included gives this build its own symbols beside the
// host's; two free functions forward to it.
#define LzHuffmanDecoder LzHuffmanDecoderPortable
#include "decoders/lz_huffman.cpp"
#undef LzHuffmanDecoder

#include "portable_cores.h"

// Stops the build if fast paths are still compiled in.
static_assert(!SFX_FAST_PATHS, "the core alone");

void lz_huffman_portable_reset(uint8_t* workspace) { LzHuffmanDecoderPortable::reset(workspace); }

uint8_t lz_huffman_portable_expand(const uint8_t* input, uint16_t& available, uint8_t* output, uint16_t& room,
                                   uint8_t* workspace, uint16_t final) {
  return LzHuffmanDecoderPortable::expand(input, available, output, room, workspace, final, nullptr);
}
