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
// Decoders with a fast path take one more argument, the caller's
// DecoderContext (decoder_context.h), which their fast paths may need.
//
// What the pipeline guarantees between calls of one member: the same
// workspace; unconsumed input offered again first; room between MIN_ROOM and
// MAX_ROOM; `final` never drops back to 0; a call with no input only with
// `final` set. Earlier output may already be gone, so a decoder that needs it
// keeps it in its workspace. Every decoder keeps all of its state in the
// workspace (the run-length decoder in a record of the caller's), so a call
// may stop at any input byte and any output byte.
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

// Fast paths. Each decoder's portable core defines its method; it is what
// the 16-bit build runs and what every other build is held to. A platform
// may put a fast path beside it, as zlib keeps inffast.c beside inflate.c:
// a struct of static functions that the core calls at fixed points of its
// loop, with a position record of the method's own (where the call stands
// in its input, its output and the state):
//
//   enters(const Position&) -> bool   the entry condition, as code; the core
//                                     asks it before every run
//   run(Position&)                    decodes on with the core's results,
//                                     consumption and state, and leaves the
//                                     position where the core goes on
//   prepare(workspace, context)       the member's tables are set up (by
//                                     reset, or read from the stream): what
//                                     the fast path keeps of them is rebuilt
//   end_call(const Position&)         every return of expand
//
// A core is a template over its fast path. NoFastPath has none: its entry
// condition never holds, and a fast path takes from it the hooks it does
// not need. decoders/fast_paths.h names each platform's fast paths; every
// decoder offers `expand`, with this platform's, and `expand_core`, the
// portable core alone.
struct DecoderContext;
struct NoFastPath {
  template <class Position>
  static constexpr bool enters(const Position&) { return false; }
  template <class Position>
  static void run(Position&) {}
  static void prepare(uint8_t*, DecoderContext*) {}
  template <class Position>
  static void end_call(const Position&) {}
};
