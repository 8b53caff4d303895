// The searches over the provider table (by hash and file name, and by
// request), ranking and the results JSON.
#pragma once

#include <cstddef>
#include <cstdint>

// Frees the cached results JSON (shutdown hook).
void lvsf_search_shutdown();

struct lvsf_fit_request;

// Merges duplicate results (same provider and id) and sorts the table by
// match method, download count, hearing-impaired flag and insertion order.
// With a request's video, each result's fit is scored against it and, when by_fit,
// orders the results within a match method before the download count
// (nothing is scored once the search deadline passes or the call is cancelled).
void lvsf_rank_results(const lvsf_fit_request *video = nullptr, bool by_fit = true);

struct lvsf_query;

// Reads a search request into q (owned copies); 0, or 6 with the last error
// set and q freed.
int lvsf_parse_query(const char *text, size_t len, lvsf_query *q);

// Searches the shooter, osdb, subhub and osdb-rest providers by hashes and
// file name (providers 0: the default set); an lvsf_error code.
int lvsf_legacy_search(const char *hash_shooter, const char *hash_osdb, int64_t file_size,
                       const char *filename, const char *lang, int providers);
// The search by request (the JSON of search_ex); an lvsf_error code.
int lvsf_search_ex(const char *request_json);
// The hub's search by method 1 (hash), 2 (full text) or 4 (IMDb id); an
// lvsf_error code.
int lvsf_subhub_search_by(int method, const char *query, int64_t file_size, const char *languages);
// The lyrics search by title (and artist); an lvsf_error code.
int lvsf_search_by_title(const char *title, const char *artist, const char *language);
// The results as a JSON array, valid until the next call or shutdown; "[]"
// when memory runs out.
const char *lvsf_results_json();
