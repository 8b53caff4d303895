// Netease lyrics: title and artist cleaning, the song search, the lyric
// fetch and LRC detection.
#pragma once

#include <cstddef>

#include "providers/lvsf_provider.h"

// Searches by title (and artist) and adds at most one finished result with the
// LRC text attached; sets the status of LVSF_P_NETEASE. An lvsf_error code.
int lvsf_netease_search(const char *title, const char *artist, const char *lang);

// The search answer: the chosen song's id text, name and first artist
// (owned); failed for a service code other than 200, nothing without a
// matching song.
lvsf_found lvsf_netease_parse_search(const char *body, size_t len, const char *title, char **out_id,
                              char **out_name, char **out_artist);
// The lyric answer: the LRC text (owned); failed for a service code other
// than 200, nothing without a usable lyric.
lvsf_found lvsf_netease_parse_lyric(const char *body, size_t len, char **out_lyric);

// Title without track number, featuring credit and bracketed remark, trimmed.
void lvsf_clean_title(const char *text, char *dst, size_t size);
// First artist of a cleaned list; "Unknown Artist" becomes empty.
void lvsf_clean_artist(const char *text, char *dst, size_t size);
// 1 when the text holds an LRC time tag or ID tag, else 0.
int lvsf_is_lrc(const char *text);

// The provider's row of the provider table.
extern const lvsf_provider_desc lvsf_netease_row;
