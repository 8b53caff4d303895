// The provider kit: what the providers share. The HTTP-failure message, the
// reader outcome, the download of a direct URL, IMDb digits, the subtitle
// extensions and the placeholder check.
#pragma once

#include <cstddef>
#include <cstdint>

struct lvsf_result;

// An unaccepted HTTP status: message "%s: HTTP %ld%s%s", provider status, code.
// The excerpt of the body shows CR and LF as spaces, or with blank_controls
// every control byte.
int lvsf_http_fail(unsigned provider, const char *what, int64_t code, const char *body,
                   bool blank_controls = false);
// A search answer reader's code (0 results added, 3 unreadable, 4 nothing
// usable, 9 refused, anything else out of memory) as the provider's status
// and the error code to return.
int lvsf_reader_outcome(unsigned provider, int parsed);

// Fetches r->url under the given provider bit and attaches the bytes to r
// (data, data_len, downloaded). On failure r is left as it was.
int lvsf_url_download(int provider, lvsf_result *r);

// The significant digits of an IMDb id (tt0111161, 0111161, or a text that
// holds "tt" and digits) into out; 1 when found.
int lvsf_imdb_digits(const char *text, char *out, size_t size);

// 1 when text is one of the known subtitle extensions (".srt", ...), case ignored.
int lvsf_known_sub_ext(const char *text);
// 1 and the lowered extension (from the last ".") in out when name ends in a
// known subtitle extension, else 0 with out untouched.
int lvsf_name_sub_ext(const char *name, char *out, size_t size);

// 1 when a downloaded text of at most 4096 bytes is the service's
// VIP-membership placeholder instead of a subtitle, else 0.
int lvsf_is_vip_nag(const char *data, size_t len);
