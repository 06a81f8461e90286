#include "startup/host_decoders.h"

#include "decoders/decoder_context.h"
#include "extract/extraction_state.h"
#include "platform/host/pages.h"

void prepare_host_decoders() {
  DecoderContext* context = new DecoderContext;
  context->ready_pages = host_pages::ready;  // each cache's as a decoder first claims it
  extraction.decoder_context = context;
}
