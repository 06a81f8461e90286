// Methods 8 and 9: the portable core alone (portable_cores.h).
#define SFX_PORTABLE_ONLY 1
// Builds the decoder source under another class name, apart from the host's, and forwards two free
// functions to it.
#define LzwDecoder LzwDecoderPortable
#include "decoders/lzw.cpp"
#undef LzwDecoder

#include "portable_cores.h"

static_assert(!SFX_FAST_PATHS, "the core alone");

// Width and run-length setting enter only here; expand takes neither, so the workspace must be
// reset first.
void lzw_portable_reset(uint8_t* workspace, uint16_t max_width, uint16_t run_length_on) {
  LzwDecoderPortable::reset(workspace, max_width, run_length_on, nullptr);
}

uint8_t lzw_portable_expand(const uint8_t* input, uint16_t& available, uint8_t* output, uint16_t& room,
                            uint8_t* workspace, uint16_t final) {
  return LzwDecoderPortable::expand(input, available, output, room, workspace, final, nullptr);
}
