// The fast paths of this build's platform, one per method (see
// block_decoder.h). The host's live in decoders/host/, which only the host
// builds compile. The 16-bit build has none yet: its own would live in
// decoders/dos16/, which the DOS build compiles beside the cores, and be
// named here in place of NoFastPath.
#pragma once

#include "decoders/block_decoder.h"

#if defined(SFX_DOS16)
struct FastPaths {
  using RunLength = NoFastPath;
  using Lzw = NoFastPath;
  using AdaptiveLzw = NoFastPath;
  using LzHuffman = NoFastPath;
};
#else
#include "decoders/host/adaptive_lzw_fast.h"
#include "decoders/host/lz_huffman_fast.h"
#include "decoders/host/lzw_fast.h"
#include "decoders/host/run_length_fast.h"
struct FastPaths {
  using RunLength = run_length::HostFastPath;
  using Lzw = lzw::HostFastPath;
  using AdaptiveLzw = adaptive_lzw::HostFastPath;
  using LzHuffman = lz_huffman::HostFastPath;
};
#endif
