// The stub's entry point on the host: the process becomes the DOS program
// the host platform simulates, then the stub runs and ends it.
#include "platform/host/host.h"
#include "startup/host_decoders.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"

int main(int argc, char** argv) {
  if (int status = host_start(argc, argv)) return status;
  ExtractorState run = {};
  run.archive_offset = archive_offset();
  run.decoder_context = prepare_host_decoders();
  stub_main(run);
}
