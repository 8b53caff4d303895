// get: the best subtitle for each of many videos, named on the command line
// or found in folders.
#pragma once

#include "options.h"

// Runs get over o.args[1..]; returns the exit code.
int cmd_get(const options &o);
