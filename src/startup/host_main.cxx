// The stub's entry point on the host: the process becomes the DOS program
// the host platform simulates, then the stub runs and ends it.
#include "platform/host/host.h"
#include "startup/host_decoders.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  if (int status = host_start(argc, argv)) return status;
  prepare_host_decoders();
  stub_main();
}
