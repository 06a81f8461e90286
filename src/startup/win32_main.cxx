// The stub's entry point on Windows: the process becomes the DOS program the
// Windows platform simulates, then the stub runs and ends it.
#include "platform/win32/win32.h"
#include "startup/startup.h"

int main() {
  if (int status = win32::start()) return status;
  stub_main();
}
