// Start-up of the host platform: builds the program segment prefix, the
// environment block and the memory arena from the POSIX process.
#pragma once

// 0 when the process may run the stub; otherwise the exit status to end with
// (a message has been printed).
int host_start(int argc, char** argv);
