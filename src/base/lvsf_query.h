// The search request, as both searches and the provider table read it, and
// the digits of an IMDb id in it.
#pragma once

#include <cstddef>
#include <cstdint>

// A search request. The extended search fills it with owned copies (freed by
// lvsf_query_free); the legacy search points it at the caller's texts.
struct lvsf_query {
    const char *imdb_id;
    int season;
    int episode;
    const char *query;
    const char *filename;
    const char *hash_osdb;
    const char *hash_shooter;
    const char *lang;       // comma-separated language codes
    int64_t file_size;
    int providers;          // LVSF_P_* mask
    int deadline_ms = 0;    // bound of the whole search; 0 none
    bool concurrent = false;    // the providers (and the hub's languages) asked at once
    bool each_language = false; // the hub asks each language (the first 4) by itself
    bool rank_downloads = false; // "rank": "downloads": the ranking without the fit
};

// The significant digits of an IMDb id (tt0111161, 0111161, or a text that
// holds "tt" and digits) into out; 1 when found.
int lvsf_imdb_digits(const char *text, char *out, size_t size);
