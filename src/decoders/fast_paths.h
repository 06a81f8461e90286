// The fast paths of this build's platform, one per method (see
// block_decoder.h). The host's live in decoders/host/, the 16-bit build's in
// decoders/dos16/. Every build compiles the 16-bit ones, so that the host's
// tests hold them against the cores too (each decoder's expand_dos16).
#pragma once

#include "decoders/block_decoder.h"
#include "decoders/dos16/lz_huffman_fast.h"
#include "decoders/dos16/run_length_fast.h"

struct Dos16FastPaths {
  using RunLength = run_length::Dos16FastPath;
  using Lzw = NoFastPath;
  using AdaptiveLzw = NoFastPath;
  using LzHuffman = lz_huffman::Dos16FastPath;
};

#if defined(SFX_DOS16)
using FastPaths = Dos16FastPaths;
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
