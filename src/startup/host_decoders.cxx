#include "startup/host_decoders.h"

#include "decoders/decoder_context.h"
#include "extract/extraction_state.h"
#include "platform/host/pages.h"

void prepare_host_decoders() {
  DecoderContext* context = new DecoderContext;
  host_pages::ready(context, sizeof *context);
  extraction.decoder_context = context;
}
