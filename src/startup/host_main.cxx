// The stub's entry point on the host: the process becomes the DOS program
// the host platform simulates, then the stub runs and ends it.
#include "decoders/decoder_context.h"
#include "decoders/host_claim.h"
#include "extract/extraction_state.h"
#include "platform/host/host.h"
#include "platform/host/pages.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  // The decoders' caches are readied in one request when first claimed.
  __atomic_store_n(&host_claim::ready_pages, &host_pages::ready, __ATOMIC_RELEASE);
  if (int status = host_start(argc, argv)) return status;
  // The fast paths' caches, for the one extraction this process runs.
  DecoderContext* context = new DecoderContext;
  host_pages::ready(context, sizeof *context);
  extraction.decoder_context = context;
  stub_main();
}
