// Start-up of the host platform: builds the program segment prefix, the
// environment block and the memory arena from the POSIX process.
#pragma once

// 0 when the process may run the stub; otherwise the exit status to end with
// (a message has been printed).
int host_start(int argc, char** argv);

#include <cstddef>

// The same for the tool's extract command: the stub's engine reads the
// archive in archive_path, and argv[1..] form its command line.
int host_start_for(const char* archive_path, int argc, char** argv);

// For the tool's extract: from now on the screen is held rather than shown
// (a question still shows its own line).
void host_hold_console();

// Ends a run the tool started, without ending the process: what the screen
// was given is written out, or, when held, handed back (its bytes in *held,
// their number the result); the terminal is as it was.
size_t host_end_run(const char** held);
