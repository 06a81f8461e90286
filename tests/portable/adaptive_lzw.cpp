// Method 10's portable core alone (portable_cores.h).
#define SFX_PORTABLE_ONLY 1
// Compiles the decoder source again under a second class name, so both builds can link into one
// program, and exposes it through free functions.
#define AdaptiveLzwDecoder AdaptiveLzwDecoderPortable
#include "decoders/adaptive_lzw.cpp"
#undef AdaptiveLzwDecoder

#include "portable_cores.h"

static_assert(!SFX_FAST_PATHS, "the core alone");

void adaptive_lzw_portable_reset(uint8_t* workspace) { AdaptiveLzwDecoderPortable::reset(workspace); }

// On return, available holds the bytes consumed and room the bytes written.
uint8_t adaptive_lzw_portable_expand(const uint8_t* input, uint16_t& available, uint8_t* output, uint16_t& room,
                                     uint8_t* workspace, uint16_t final) {
  return AdaptiveLzwDecoderPortable::expand(input, available, output, room, workspace, final, nullptr);
}
