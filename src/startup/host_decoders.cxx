#include "startup/host_decoders.h"

#include "decoders/decoder_context.h"
#include "decoders/host_claim.h"
#include "extract/extraction_state.h"
#include "platform/host/pages.h"

void prepare_host_decoders() {
  __atomic_store_n(&host_claim::ready_pages, &host_pages::ready, __ATOMIC_RELEASE);
  DecoderContext* context = new DecoderContext;
  host_pages::ready(context, sizeof *context);
  extraction.decoder_context = context;
}
