// Extended search, ranking and the results JSON.
#pragma once

#include <cstddef>

// Frees the cached results JSON (shutdown hook).
void lvsf_search_shutdown();

// Merges duplicate results (same provider and id) and sorts the table by
// match method, download count, hearing-impaired flag and insertion order.
void lvsf_rank_results();

struct lvsf_query;

// Reads a search request into q (owned copies); 0, or 6 with the last error
// set and q freed.
int lvsf_parse_query(const char *text, size_t len, lvsf_query *q);
// Frees the six texts of q and zeroes it.
void lvsf_query_free(lvsf_query *q);
