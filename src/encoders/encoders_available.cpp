// Encoders not written yet answer with an empty stream, which the tool takes
// as "method not available". Each encoder's own file replaces its entry.
#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"

std::vector<uint8_t> encode_lz_huffman(const uint8_t*, size_t) { return {}; }
