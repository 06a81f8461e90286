// The one switch for host fast paths: they exist in host builds and not in
// the 16-bit build. A host build of a portable core alone (the tests do
// that) defines SFX_FAST_PATHS as 0 first.
#pragma once

#if !defined(SFX_FAST_PATHS)
#if defined(SFX_DOS16)
#define SFX_FAST_PATHS 0
#else
#define SFX_FAST_PATHS 1
#endif
#endif
