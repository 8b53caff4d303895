// Shooter provider: search by Shooter hash, answer parsing and download.
#pragma once

#include <cstddef>

#include "providers/lvsf_provider.h"

struct lvsf_result;

// Searches by Shooter hash; an English search that finds nothing falls back
// to one Chinese search. Appends results and sets Shooter's status.
int lvsf_shooter_search(const char *hash, const char *languages);
// Reads a search answer into results.
lvsf_found lvsf_shooter_parse(const char *body, size_t len);
// Fetches the result's link and attaches the body.
int lvsf_shooter_download(lvsf_result *r);

// The provider's row of the provider table.
extern const lvsf_provider_desc lvsf_shooter_row;
