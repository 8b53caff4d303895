// The program's HTTP backend: the library's built-in table (or the offline
// one), or with --verbose that table behind a layer that prints each
// exchange, installed the way a shell installs its transport.
#pragma once

#include <string>
#include <vector>

#include "tavrin_http.h"

struct cli_backend_options {
    bool verbose = false;
    std::vector<std::string> secrets; // masked in printed URLs
    const tavrin_http *inner = nullptr; // the table behind; nullptr: the built-in one
};

// The table to pass to lvsubfetch_set_http_backend; valid for the program's life.
const tavrin_http *cli_backend(const cli_backend_options &options);
