// Codecs: base64, gzip and deflate, and the zip reader that picks a subtitle
// out of an archive.
#pragma once

#include <cstddef>

// 0 decoded; -1 invalid or no text; -2 out of memory. *out is malloc'd + NUL.
int lvsf_base64_decode(const char *text, size_t len, char **out, size_t *out_len);
// The same where the text stands: its first *out_len bytes become the
// decoded ones (no NUL is added). 0 decoded; -1 invalid (the text is then
// partly overwritten).
int lvsf_base64_decode_in_place(char *text, size_t len, size_t *out_len);
char *lvsf_base64_encode(const void *data, size_t len);
// Inflates every member of a gzip stream, one after another, each checked
// against its trailer (CRC-32 and size); anything after a member that is no
// member is refused. 0 inflated; -1 not gzip, truncated, corrupt or a trailer
// that does not match; -2 out of memory; -3 over 16 MiB in all.
int lvsf_gunzip(const void *data, size_t len, char **out, size_t *out_len);
// The same for the HTTP "deflate" coding: a zlib stream, or raw deflate data
// as some servers send; -1 when it is neither.
int lvsf_inflate(const void *data, size_t len, char **out, size_t *out_len);

// Extracts the best-scored subtitle member of a zip archive, in place.
// 0 extracted (*out_data: malloc'd, NUL after *out_len bytes; *out_name: the
// stored name, malloc'd); -1 unreadable, or the member's bytes do not match
// the CRC-32 of the central directory; -2 no qualifying entry; -3 member
// over 16 MiB; -4 out of memory.
int lvsf_unzip_subtitle(const char *bytes, size_t n, char **out_data, size_t *out_len,
                        char **out_name);
// The same over an archive in a malloc'd block (*archive) that a stored
// member may take over without a copy: the member's bytes are moved to the
// block's start, the block is cut to them and becomes *out_data, and
// *archive is set to nullptr. Otherwise the block stays the caller's (its
// bytes moved when only the final cut failed, -4).
int lvsf_unzip_subtitle_take(char **archive, size_t n, char **out_data, size_t *out_len,
                             char **out_name);
