// The LZW decoder's host fast path for method 9 (lzw_fast.cpp).
#pragma once

#include <cstdint>

#include "decoders/block_decoder.h"
#include "decoders/decoder_context.h"
#include "decoders/lzw_state.h"

namespace lzw {

struct HostFastPath : NoFastPath {
  // Input bytes from a group's start that code reads may touch.
  static constexpr uint16_t READ_AHEAD = 16;
  // At DECODE_CODE (the stack is then empty), method 9: the context holds
  // the history of this workspace's member, and the current group, if codes
  // remain in it, lies whole in this call's input with READ_AHEAD bytes
  // readable from its start.
  static bool enters(const Position& p) {
    return p.w.run_length_on == 0 && p.context != nullptr &&
           p.context->holds(CacheContent::LzwHistory, reinterpret_cast<uint8_t*>(&p.w)) &&
           (static_cast<int16_t>(p.bit_offset) >= p.group_end ||
            (p.w.group_count == p.group_length && p.available - p.group_start >= READ_AHEAD));
  }
  // Decodes on while its conditions hold; leaves in p.point where the core
  // goes on (DECODE_CODE or READ_CODE), the state stored in p.w.
  static void run(Position& p);
  // reset: a new member in this workspace. Claims the context's cache for
  // its history (method 9), or leaves the context holding nothing (method 8).
  static void prepare(uint8_t* workspace, DecoderContext* context);
  // Every return of expand: the call's output joins the history.
  static void end_call(const Position& p);
};

}  // namespace lzw
