// Searching for a video or the command line's identifiers, and showing the outcome.
#pragma once

#include "options.h"
#include "video.h"

// Searches for the command line and a video (may be none), within --timeout
// as a whole; providers 0 leaves the choice to the library. Returns as
// lvsubfetch_search_ex.
int run_search(const options &o, const video *v, int providers);
// Prints the ranked results and the statuses of the providers that were
// asked, or the results document with --json; nothing when no provider was asked.
void print_search_outcome(const options &o);
