#include "startup/host_decoders.h"

#include "platform/host/pages.h"

namespace {
// One extraction per process: the context lives as long as it, with no heap.
// Its pages are touched only as a decoder claims its cache.
DecoderContext host_context;
}  // namespace

DecoderContext* prepare_host_decoders() {
  host_context.ready_pages = host_pages::ready;  // each cache's as a decoder first claims it
  return &host_context;
}
