// SubDL provider and the zip reader that picks a subtitle out of its archives.
#pragma once

#include <cstddef>

struct lvsf_query;
struct lvsf_result;

// Searches SubDL by IMDb id or film name (reads imdb_id, season, episode,
// query, filename and lang). Appends results and sets SubDL's status.
int lvsf_subdl_search(const lvsf_query *q);
// Reads a search answer into results: 0 added, 3 unusable, 4 nothing usable, 8 OOM.
int lvsf_subdl_parse(const char *body, size_t len);
// Fetches the result's archive and attaches its best subtitle member.
int lvsf_subdl_download(lvsf_result *r);

// Extracts the best-scored subtitle member of a zip archive, in place.
// 0 extracted (*out_data: malloc'd, NUL after *out_len bytes; *out_name: the
// stored name, malloc'd); -1 unreadable; -2 no qualifying entry; -3 member
// over 16 MiB; -4 out of memory.
int lvsf_unzip_subtitle(const char *bytes, size_t n, char **out_data, size_t *out_len,
                        char **out_name);
