// Stremio OpenSubtitles addon provider: search by IMDb id; results download by their URL.
#pragma once

#include <cstddef>

#include "providers/lvsf_provider.h"

struct lvsf_query;

// Searches the addon by IMDb id (movie or episode), optionally narrowed by
// the OpenSubtitles hash and file size; appends results.
int lvsf_stremio_search(const lvsf_query *q);
// Reads an addon answer into results; filter is ",code,code," of table codes
// or nullptr.
lvsf_found lvsf_stremio_parse(const char *body, size_t len, const char *filter);

// The provider's row of the provider table.
extern const lvsf_provider_desc lvsf_stremio_row;
