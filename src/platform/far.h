// Pointer qualifiers for the two far data blocks that decoders touch at once.
//
// The 16-bit build reaches the compressed input through one segment register
// and the expanded output through another; both are plain pointers elsewhere.
#pragma once

#if defined(SFX_DOS16)
#define SFX_IN __attribute__((address_space(257)))   // FS
#define SFX_OUT __attribute__((address_space(256)))  // GS
#else
#define SFX_IN
#define SFX_OUT
#endif
