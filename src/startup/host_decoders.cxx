#include "startup/host_decoders.h"

#include "decoders/decoder_context.h"
#include "extract/extraction_state.h"
#include "platform/host/pages.h"

namespace {
// One extraction per process: the context lives as long as it. Its pages
// are touched only as a decoder claims its cache.
DecoderContext host_context;
}  // namespace

void prepare_host_decoders() {
  host_context.ready_pages = host_pages::ready;  // each cache's as a decoder first claims it
  extraction.decoder_context = &host_context;
}
