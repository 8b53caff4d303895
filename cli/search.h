// Searching for a video or the command line's identifiers, and showing the outcome.
#pragma once

#include "options.h"
#include "video.h"

// The search request for the command line and a video (may be none);
// providers 0 leaves the choice to the library.
std::string search_request(const options &o, const video *v, int providers);
// Prints the ranked results and the statuses of the providers that were
// asked, or the results document with --json; nothing when no provider was asked.
void print_search_outcome(const options &o);
