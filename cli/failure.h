// Failures told so that a person can act on them.
#pragma once

#include "options.h"

struct hash_outcome;
struct video;

// Prints what failed with the library's message and the hints that match it;
// returns EXIT_LIBRARY.
int library_failure(const std::string &what, int code, const options &o);
// Prints the hints that match a failure with the library's message.
void print_hints(int code, const std::string &message, const options &o);
// The library's last message, readable on a terminal, with the name of code.
std::string library_message(int code);
// The provider's failure message from the library's last call that asked it
// (lvsubfetch_provider_message), readable on a terminal, "" when it has none.
std::string provider_failure(int provider);
// What a call failed with for the provider: its failure message with the name
// of code, else the library's last message.
std::string provider_failure_message(int provider, int code);
// Prints why a video or file cannot be read; returns EXIT_IO.
int cannot_read(const std::string &source, const std::string &reason);
// When hashing v left nothing to go on (the run interrupted, the file
// unreadable, its server refusing it, a library failure told as what),
// tells it and returns the exit code; else -1.
int hash_failure_exit(const video &v, const hash_outcome &hashed, const std::string &what, const options &o);
