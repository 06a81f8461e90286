// One member through its decoder: the decoder readied by the member's method,
// compressed bytes pulled from a source in chunks, output gathered in a
// buffer and handed to a sink, and the CRC-16 run over all of it. The stub's
// pipeline, the tool, the benchmarks and the fuzzers all expand this way.
//
// Each chunk is offered until it is consumed; `final` is set from the chunk
// that brings the last compressed byte (or a read that brings none). Before
// a call the buffer is written out when FLUSH_THRESHOLD bytes or less of it
// are free, so every room is between MIN_ROOM and MAX_ROOM bytes.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"
#include "decoders/decoder_context.h"
#include "decoders/run_length.h"

enum class MemberEnd : uint8_t {
  Complete,  // the decoder reported the stream complete
  Stalled,   // three calls in a row neither consumed nor produced
  Overrun,   // a call reported more than it was given
  Failed,    // read or write failed; the callback has reported it
  NoWidth,   // method 8: the member ends before its first byte
  TooWide,   // method 8: its first byte, kept in `width`, is above 13
};

// A decoder's expand with the driver's context; decoders without a fast
// path ignore it. `workspace` is the decoder's state: for the run-length
// decoder its RunLengthState.
using ExpandFunction = uint8_t (*)(const uint8_t SFX_IN* input, uint16_t& available,
                                   uint8_t SFX_OUT* output, uint16_t& room, uint8_t* workspace,
                                   uint16_t final, DecoderContext* context);

// What read returns after a failure; no chunk is that long.
constexpr uint16_t READ_FAILED = 0xFFFF;

struct MemberDriver {
  // Set by the caller.
  void* context;
  // Puts up to `want` compressed bytes at `input` (for a stored member at
  // `output`) and returns their number; 0 means the member's bytes have run
  // out. It may point `input` elsewhere first. READ_FAILED after a failure
  // it reported.
  uint16_t (*read)(MemberDriver& d, uint16_t want);
  // Takes the first `count` bytes of `output` and leaves them in place. It
  // may set a new output_size for the calls that follow. False after a
  // failure it reported.
  bool (*write)(MemberDriver& d, uint16_t count);
  // After every step, with `produced` up to date.
  void (*progress)(MemberDriver& d);
  const uint8_t SFX_IN* input;
  uint16_t input_size;   // the largest chunk
  uint8_t SFX_OUT* output;
  uint16_t output_size;  // above FLUSH_THRESHOLD
  uint8_t* workspace;
  // Method 3's state, whose last literal carries from one method-3 member to
  // the next.
  RunLengthState* run_length;
  // The decoders' host caches, this driver's alone; null runs every
  // decoder's portable core (the DOS build has none).
  DecoderContext* decoder_context;
  uint32_t compressed_size;  // method 8: less its first byte once that is read

  // Kept by the driver.
  uint32_t produced;
  uint16_t crc;
  uint16_t fill;  // bytes at the start of output not yet written
  uint8_t width;  // method 8's first byte
};

// Readies the decoder of `method` (Stored, RunLength or LzwRle to LzHuffman;
// any other is taken for LzHuffman) and expands the member. Method 8's
// first byte is read through `read` first; after NoWidth or TooWide the
// fields the driver keeps are untouched. The bytes left in the buffer
// (`fill`) are not written: the caller decides, usually after the CRC.
MemberEnd drive_member(MemberDriver& d, uint8_t method);

// The expand loop alone, for a decoder already reset in `state` (what
// expand takes as its workspace); null expand for a stored member, whose
// chunks are written as they are read.
MemberEnd drive_decoder(MemberDriver& d, ExpandFunction expand, uint8_t* state);

// Writes the `fill` bytes still in the buffer, if any.
bool flush_output(MemberDriver& d);
