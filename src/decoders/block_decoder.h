// The interface every decoder offers to the expansion pipeline.
//
// A member is expanded by reset() once and then expand() again and again,
// each call with a bounded piece of compressed input and a bounded room for
// output, until expand() reports the stream complete:
//
//   uint8_t expand(const uint8_t SFX_IN* input, uint16_t& available,
//                  uint8_t SFX_OUT* output, uint16_t& room,
//                  uint8_t* workspace, uint16_t final);
//
// On entry `available` is the number of bytes readable at input and `room`
// the bytes that may be written at output; on return they hold the bytes
// consumed and the bytes written. `final` is 1 once no compressed byte of the
// member remains to be read. The result is 1 when the stream is complete.
// A decoder with a host fast path takes one more argument, the caller's
// DecoderContext (decoder_context.h), and runs its portable core alone
// without one.
//
// What the pipeline guarantees between calls of one member: the same
// workspace; unconsumed input offered again first; room between MIN_ROOM and
// MAX_ROOM; `final` never drops back to 0; a call with no input only with
// `final` set. Earlier output may already be gone, so a decoder that needs it
// keeps it in its workspace. Every decoder keeps all of its state in the
// workspace (the run-length decoder in static storage), so a call may stop at
// any input byte and any output byte.
#pragma once

#include <cstdint>

#include "format/methods.h"
#include "platform/far.h"

constexpr uint16_t MAX_ROOM = 4096;
constexpr uint16_t FLUSH_THRESHOLD = 500;
constexpr uint16_t MIN_ROOM = FLUSH_THRESHOLD + 1;

// The one workspace, sized for the largest need (the adaptive LZW decoder).
constexpr uint16_t DECODER_WORKSPACE_BYTES = 40214;
constexpr uint16_t DECODER_WORKSPACE_PARAGRAPHS = (DECODER_WORKSPACE_BYTES + 15) / 16;
static_assert(DECODER_WORKSPACE_PARAGRAPHS == 2514, "workspace is 2,514 paragraphs");

// The one switch for the host's fast paths: 1 in host builds, 0 in the
// 16-bit build and in host builds of the portable cores alone (tests define
// SFX_PORTABLE_ONLY, or SFX_FAST_PATHS as 0, first).
#if !defined(SFX_FAST_PATHS)
#if defined(SFX_DOS16) || defined(SFX_PORTABLE_ONLY)
#define SFX_FAST_PATHS 0
#else
#define SFX_FAST_PATHS 1
#endif
#endif

