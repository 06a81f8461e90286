// The LZW decoder's host fast path (lzw_fast.cpp) as the core sees it. With
// fast paths off these are empty and the core runs alone.
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"
#include "decoders/decoder_context.h"
#include "decoders/lzw_state.h"

namespace lzw {

// One expand call: its input and output, and how far it has got.
struct Call {
  const uint8_t SFX_IN* input;
  uint16_t available;    // bytes at input
  uint16_t final;        // no input of the member remains behind these bytes
  uint8_t SFX_OUT* output;
  uint16_t room;         // bytes that may be written at output
  uint16_t written;      // bytes written so far
  uint16_t group_start;  // the current group's first input byte; the bytes before it are consumed
};

#if SFX_FAST_PATHS
// reset: a new member in this workspace. Claims the context's cache for its
// history (method 9), or leaves the context holding nothing (method 8).
void fast_begin_member(Workspace& w, DecoderContext& context);
// At DECODE_CODE with an empty string_stack, the context holding this
// workspace's history: decodes on while its entry conditions hold, then
// returns the point where the core goes on (DECODE_CODE or READ_CODE), the
// state stored back in w.
ResumePoint fast_decode(Workspace& w, Call& call, DecoderContext& context);
// Every return of expand with that context: the call's output is written.
void fast_end_call(DecoderContext& context, const Call& call);
#else
// Internal linkage: a core built without fast paths beside a host build
// never reaches the host's.
static inline void fast_begin_member(Workspace&, DecoderContext&) {}
static inline ResumePoint fast_decode(Workspace&, Call&, DecoderContext&) { return DECODE_CODE; }
static inline void fast_end_call(DecoderContext&, const Call&) {}
#endif

}  // namespace lzw
