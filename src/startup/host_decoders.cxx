#include "startup/host_decoders.h"

#include "platform/host/pages.h"

DecoderContext* prepare_host_decoders() {
  // One extraction per process: the context lives as long as it, with no
  // heap. Its pages are touched only as a decoder claims its cache. All
  // zeros, so constant-initialized into zeroed data (a context built with
  // its pointer in place, as HostDecoderContext's constructor would be,
  // puts the whole cache in the file); the pointer is set here.
  static struct {
    DecoderContext context;
    alignas(64) uint8_t cache[DECODER_CACHE_BYTES] = {};
  } host;
  host.context.cache = host.cache;
  host.context.cache_bytes = DECODER_CACHE_BYTES;
  host.context.ready_pages = host_pages::ready;  // each cache's as a decoder first claims it
  return &host.context;
}
