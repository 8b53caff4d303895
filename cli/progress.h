// Signs of life while the library waits for servers: one line on a terminal
// naming the providers asked, the time since the first request, and the bytes
// received out of Content-Length, cut to the terminal's width and cleared
// when the last exchange ends. Exchanges may run on several threads at once;
// one ticker thread draws the line for all of them.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "providers.h"
#include "tavrin_http.h"

struct progress_watch; // one exchange in progress

struct progress_layer {
    tavrin_http table{}; // the table to install
    tavrin_http inner{};
    provider_names providers;
    FILE *out = nullptr;
    int tick_ms = 0; // how often the line is redrawn; the first time after one tick
    // The exchanges in progress, in the order they began, and the ticker that
    // runs while there are any; guarded by lock.
    std::mutex lock;
    std::condition_variable wake;
    std::vector<progress_watch *> active;
    std::thread ticker;
    unsigned round = 0; // a ticker runs while the round it started in lasts
    std::mutex drawing; // one draw at a time on out
};

// Makes layer.table forward every exchange to inner while it keeps the line on
// out; the table carries several exchanges at once when inner does. The layer
// must outlive the installed table.
void progress_wrap(progress_layer &layer, const tavrin_http &inner, const provider_names &providers,
                   FILE *out, int tick_ms);

// inner wrapped for stderr when shown and stderr is a terminal, else inner
// (also when inner is NULL). Valid for the program's life.
const tavrin_http *progress_backend(const tavrin_http *inner, const provider_names &providers, bool shown);

// The name the line gives a request: the provider whose base URL holds it,
// else the provider whose domain it is on (download hosts), else its host.
std::string exchange_provider(const char *url, const provider_names &providers);
