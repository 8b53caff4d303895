// Ctrl-C: the library call in progress is cancelled, and the program stops
// at the next point where nothing is half-done.
#pragma once

// Catches SIGINT; a second one ends the program at once.
void catch_interrupt();
// Whether SIGINT came.
bool interrupted();
// Says that the run was interrupted; returns EXIT_INTERRUPTED.
int interrupted_exit();
