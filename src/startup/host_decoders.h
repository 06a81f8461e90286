// The decoders' fast paths on the host, made ready for the one extraction a
// process runs: the stub's own and that of `sfx86 extract`.
#pragma once

#include "decoders/decoder_context.h"

// A decoder context for the extraction, whose caches have their pages
// readied in one request each.
DecoderContext* prepare_host_decoders();
