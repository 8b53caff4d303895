// OpenSubtitles XML-RPC provider: anonymous LogIn, SearchSubtitles by hash
// and size or by text, DownloadSubtitles (base64 of gzip).
#pragma once

#include <cstddef>
#include <cstdint>

#include "providers/lvsf_provider.h"

struct lvsf_result;

// Searches by hash and size when both are usable, else by query and the
// season and episode above 0; appends results and sets the provider status.
// An lvsf_error code.
int lvsf_osdb_search(const char *hash, int64_t file_size, const char *query, int season,
                     int episode, const char *langs);
// Downloads the result's file and attaches it; the record is unchanged on failure.
int lvsf_osdb_download(lvsf_result *r);
// Forgets the login token (hook of set_host, backend installation and shutdown).
void lvsf_osdb_reset();
// Answer readers; the message is set for every failure but lack of memory.
// *token receives a copy of the session token.
lvsf_found lvsf_osdb_parse_login(const char *body, size_t len, char **token);
// Appends the entries as results; *status gets the status number.
lvsf_found lvsf_osdb_parse_search(const char *body, size_t len, int *status);
// *data receives the inflated subtitle (NUL-terminated) and *data_len its
// size. The file's base64 text is decoded in place, in body (which is
// overwritten there).
lvsf_found lvsf_osdb_parse_download(char *body, size_t len, char **data, size_t *data_len,
                             int *status);

// The provider's row of the provider table.
extern const lvsf_provider_desc lvsf_osdb_row;
