#include "startup/host_decoders.h"

#include "platform/host/pages.h"

DecoderContext* prepare_host_decoders() {
  DecoderContext* context = new DecoderContext;
  context->ready_pages = host_pages::ready;  // each cache's as a decoder first claims it
  return context;
}
