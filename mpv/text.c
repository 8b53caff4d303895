/*
 * Builds, trims and decodes C strings for the plugin. Memory comes from malloc and realloc passed
 * through checked, so NULL never means want of memory here. lvsf_mpv_append_json is layered on
 * lvsf_mpv_appendf, and both may move the block *text points to.
 */
#include "text.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>


static void *checked(void *p)
{
    if (!p)
        abort();
    return p;
}

char *lvsf_mpv_strdup(const char *s)
{
    size_t n = strlen(s) + 1;
    return memcpy(checked(malloc(n)), s, n);
}

char *lvsf_mpv_trim(char *s)
{
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        s++;
    size_t n = strlen(s);
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        s[--n] = '\0';
    return s;
}

/* A NULL *text counts as empty. No argument may point into *text, since realloc can move it before
   the text is formatted. */
void lvsf_mpv_appendf(char **text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(NULL, 0, format, args);
    va_end(args);
    size_t old = *text ? strlen(*text) : 0;
    *text = checked(realloc(*text, old + (size_t)n + 1));
    va_start(args, format);
    vsnprintf(*text + old, (size_t)n + 1, format, args);
    va_end(args);
}

void lvsf_mpv_append_json(char **text, const char *s)
{
    lvsf_mpv_appendf(text, "\"");
    /* Read as unsigned, bytes from 0x80 up miss the control test and pass through, so UTF-8 stays
       intact. */
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        if (*p == '"' || *p == '\\')
            lvsf_mpv_appendf(text, "\\%c", *p);
        else if (*p < 0x20)
            lvsf_mpv_appendf(text, "\\u%04x", *p);
        else
            lvsf_mpv_appendf(text, "%c", *p);
    }
    lvsf_mpv_appendf(text, "\"");
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

char *lvsf_mpv_file_url_path(const char *url)
{
    /* file:///path, or file://localhost/path */
    static const char scheme[] = "file://", localhost[] = "localhost";
    if (strncmp(url, scheme, sizeof scheme - 1))
        return NULL;
    const char *p = url + sizeof scheme - 1;
    if (!strncmp(p, localhost, sizeof localhost - 1))
        p += sizeof localhost - 1;
    if (*p != '/')
        return NULL;
    char *path = lvsf_mpv_strdup(p), *out = path;
    for (; *p; p++) {
        int high, low;
        /* p[2] is read only once p[1] proved a hex digit, so a '%' at the end never reads past the
           NUL and is copied literally. */
        if (*p == '%' && (high = hex_digit(p[1])) >= 0 && (low = hex_digit(p[2])) >= 0) {
            *out++ = (char)(high * 16 + low);
            p += 2;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    return path;
}
