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
