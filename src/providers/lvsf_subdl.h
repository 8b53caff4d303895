// SubDL provider: search by IMDb id or film name, and the subtitle out of each zip archive.
#pragma once

#include <cstddef>

#include "providers/lvsf_provider.h"

struct lvsf_query;
struct lvsf_result;

// Searches SubDL by IMDb id or film name (reads imdb_id, season, episode,
// query, filename and lang). Appends results and sets SubDL's status.
int lvsf_subdl_search(const lvsf_query *q);
// Reads a search answer into results.
lvsf_found lvsf_subdl_parse(const char *body, size_t len);
// Fetches the result's archive and attaches its best subtitle member.
int lvsf_subdl_download(lvsf_result *r);

// The provider's row of the provider table.
extern const lvsf_provider_desc lvsf_subdl_row;
