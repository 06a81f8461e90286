// What extraction keeps for the whole run: the memory blocks the plan lends
// it and the output file of the member being expanded.
#pragma once

#include <cstdint>

#include "decoders/decoder_context.h"

struct ExtractionState {
  uint16_t workspace_segment;
  uint8_t* workspace;  // the decoders' one workspace
  DecoderContext* decoder_context;  // their host caches, set by the host entry; none on DOS
  uint16_t input_segment;
  uint16_t input_size;
  uint16_t output_segment;
  uint16_t output_size;

  uint16_t output_handle;
};

extern ExtractionState extraction;
