// The transport the commands send their requests through, and the settings
// of the library that the command line gives.
#pragma once

#include "options.h"

// Installs the program's backend: the offline one over the --offline
// directory (with the verbose layer), else the built-in one (verbose,
// progress, time limit); then the User-Agent, keys, login and hosts;
// returns the exit code.
int install_transport(const options &o);
