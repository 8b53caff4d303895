// Hub provider: the player maker's subtitle service.
#pragma once

#include <cstddef>
#include <cstdint>

#include "providers/lvsf_provider.h"

struct lvsf_result;

// Searches the hub by method 1 (hash), 2 (full text) or 4 (IMDb id).
// Appends results and sets the hub's status.
int lvsf_subhub_search(int method, const char *query, int64_t file_size, const char *languages);
// Reads a search answer into results.
lvsf_found lvsf_subhub_parse_search(const char *body, size_t len);
// Posts the result's selection back and attaches the subtitle.
int lvsf_subhub_download(lvsf_result *r);
// Reads a download answer into the result, parsing it in place (body holds
// a NUL after its len bytes, and its strings are decoded where they stand).
lvsf_found lvsf_subhub_parse_download(char *body, size_t len, lvsf_result *r);

// The hub's row of the provider table: by request's hub_method, else by its
// text in full; with each_language once per language (the first 4).
extern const lvsf_provider_desc lvsf_subhub_row;
