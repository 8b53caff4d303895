// The program's exit codes, as the manual lists them.
#pragma once

enum exit_code {
    EXIT_OK = 0,
    EXIT_LIBRARY = 1, // the library failed, or found nothing
    EXIT_USAGE = 2,
    EXIT_EXISTS = 3, // a file to write is there
    EXIT_IO = 4,     // a file could not be read or written
    EXIT_INTERRUPTED = 130,
};
