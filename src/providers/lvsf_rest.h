// OpenSubtitles REST provider.
#pragma once

#include <cstddef>

#include "providers/lvsf_provider.h"

struct lvsf_result;
struct lvsf_query;

// Searches by IMDb id, file hash or text (needs the REST API key); appends results.
int lvsf_rest_search(const lvsf_query *q);
// Logs in when a user is set and no session is held, asks for a temporary
// link and fetches it into r (r->url is replaced by the link).
int lvsf_rest_download(lvsf_result *r);
// Forgets the session token and the resolved download base.
void lvsf_rest_reset();

// Search answer into results.
lvsf_found lvsf_rest_parse_search(const char *body, size_t len, int default_method);
// Login answer: the token (malloc'd) and the download base (malloc'd or nullptr).
lvsf_found lvsf_rest_parse_login(const char *body, size_t len, char **token, char **base);
// Download answer: the link (malloc'd).
lvsf_found lvsf_rest_parse_download(const char *body, size_t len, char **link);

// The provider's row of the provider table.
extern const lvsf_provider_desc lvsf_rest_row;
