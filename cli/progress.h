// Signs of life while the library waits for a server: one line on a terminal
// naming the provider asked, the time since the request, and the bytes
// received out of Content-Length, cut to the terminal's width and cleared
// when the exchange ends.
#pragma once

#include <cstdio>
#include <string>

#include "providers.h"
#include "tavrin_http.h"

struct progress_layer {
    tavrin_http table{}; // the table to install
    tavrin_http inner{};
    provider_names providers;
    FILE *out = nullptr;
    int tick_ms = 0; // how often the line is redrawn; the first time after one tick
};

// Makes layer.table forward every exchange to inner while it keeps the line on
// out. The layer must outlive the installed table.
void progress_wrap(progress_layer &layer, const tavrin_http &inner, const provider_names &providers,
                   FILE *out, int tick_ms);

// inner wrapped for stderr when shown and stderr is a terminal, else inner
// (also when inner is NULL). Valid for the program's life.
const tavrin_http *progress_backend(const tavrin_http *inner, const provider_names &providers, bool shown);

// The name the line gives a request: the provider whose base URL holds it,
// else the provider whose domain it is on (download hosts), else its host.
std::string exchange_provider(const char *url, const provider_names &providers);
