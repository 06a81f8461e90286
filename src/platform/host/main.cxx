/*
 * Runs the stub when host start-up returns 0, otherwise exits with its status.
 */
#include "platform/host/host.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  if (int status = host_start(argc, argv)) return status;
  stub_main();
}
