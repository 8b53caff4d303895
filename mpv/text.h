/* Small text helpers of the plugin. Every allocation failure aborts: the
 * plugin runs inside mpv, which does the same. */
#ifndef LVSF_MPV_TEXT_H
#define LVSF_MPV_TEXT_H

#include <stddef.h>

char *lvsf_mpv_strdup(const char *s);
/* s without leading and trailing blanks (space, tab, CR, LF), in place. */
char *lvsf_mpv_trim(char *s);
/* Appends printf-style text to the malloc'd *text. */
void lvsf_mpv_appendf(char **text, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* The local path of a file:// URL ("file:///a/My%20Film.mkv" is
 * "/a/My Film.mkv"), malloc'd; NULL for anything else. */
char *lvsf_mpv_file_url_path(const char *url);
/* Appends s as a JSON string, quotes included. */
void lvsf_mpv_append_json(char **text, const char *s);

#endif
