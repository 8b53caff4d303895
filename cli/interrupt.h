// Ctrl-C: the library call in progress, or the next one, is stopped (the
// library's interrupt callback), and the program stops at the next point
// where nothing is half-done.
#pragma once

// Catches SIGINT and sets the library's interrupt callback; a second SIGINT
// ends the program at once.
void catch_interrupt();
// Whether SIGINT came.
bool interrupted();
// Says that the run was interrupted; returns EXIT_INTERRUPTED.
int interrupted_exit();
