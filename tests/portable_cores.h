// The decoders' portable cores built once more the way the 16-bit stub
// builds them (no fast paths), under other names, so that tests and the
// differential fuzz target can hold the host build to them. They take no
// context: a core alone has no caches.
#pragma once

#include <cstdint>

void lzw_portable_reset(uint8_t* workspace, uint16_t max_width, uint16_t run_length_on);
uint8_t lzw_portable_expand(const uint8_t* input, uint16_t& available, uint8_t* output, uint16_t& room,
                            uint8_t* workspace, uint16_t final);

void adaptive_lzw_portable_reset(uint8_t* workspace);
uint8_t adaptive_lzw_portable_expand(const uint8_t* input, uint16_t& available, uint8_t* output, uint16_t& room,
                                     uint8_t* workspace, uint16_t final);

void lz_huffman_portable_reset(uint8_t* workspace);
uint8_t lz_huffman_portable_expand(const uint8_t* input, uint16_t& available, uint8_t* output, uint16_t& room,
                                   uint8_t* workspace, uint16_t final);
