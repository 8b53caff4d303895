// Direct URL download and the Stremio OpenSubtitles addon provider.
#pragma once

#include <cstddef>

struct lvsf_result;
struct lvsf_query;

// Fetches r->url under the given provider bit and attaches the bytes to r
// (data, data_len, downloaded). On failure r is left as it was.
int lvsf_url_download(int provider, lvsf_result *r);

// Searches the addon by IMDb id (movie or episode), optionally narrowed by
// the OpenSubtitles hash and file size; appends results.
int lvsf_stremio_search(const lvsf_query *q);
// Reads an addon answer into results; filter is ",code,code," of table codes
// or nullptr. 0 results added, 3 unreadable, 4 nothing usable, 8 out of memory.
int lvsf_stremio_parse(const char *body, size_t len, const char *filter);
