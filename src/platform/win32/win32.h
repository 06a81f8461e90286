// Start-up of the Windows platform: builds the program segment prefix, the
// environment block and the memory arena from the Win32 process.
#pragma once

namespace win32 {

// 0 when the process may run the stub; otherwise the exit status to end with
// (a message has been printed on standard error).
int start();

}  // namespace win32
