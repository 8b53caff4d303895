// The search request, as the searches and the providers' rows read it, and
// the digits of an IMDb id in it.
#pragma once

#include <cstddef>
#include <cstdint>

// A search request. The extended search fills it with owned copies (freed by
// lvsf_query_free); the other searches point it at the caller's texts.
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
    int hub_method = 0;          // the hub's method for query (1, 2 or 4); 0: full text by the text
    const char *title = nullptr;  // the lyrics search's title and artist (never owned)
    const char *artist = nullptr;
};

// Frees the six owned texts of q and zeroes it.
void lvsf_query_free(lvsf_query *q);
// The text a request is searched by: the query, else the file name; or nullptr.
const char *lvsf_query_text(const lvsf_query &q);
// Whether the request holds the OpenSubtitles hash and a file size.
bool lvsf_query_hash_and_size(const lvsf_query &q);

// The significant digits of an IMDb id (tt0111161, 0111161, or a text that
// holds "tt" and digits) into out; 1 when found.
int lvsf_imdb_digits(const char *text, char *out, size_t size);
