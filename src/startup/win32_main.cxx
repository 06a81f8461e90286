// The stub's entry point on Windows: the process becomes the DOS program the
// Windows platform simulates, then the stub runs and ends it.
#include "decoders/decoder_context.h"
#include "platform/win32/win32.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"

int main() {
  if (int status = win32::start()) return status;
  ExtractorState run = {};
  run.archive_offset = archive_offset();
  // The fast paths' caches, for the one extraction this process runs.
  run.decoder_context = new HostDecoderContext;
  stub_main(run);
}
