#include "base/lvsf_query.h"

#include <cstring>

#include "base/lvsf_util.h"

int lvsf_imdb_digits(const char *text, char *out, size_t size)
{
    if (!text || size <= 1)
        return 0;
    const char *p = nullptr;
    for (const char *t = std::strstr(text, "tt"); t; t = std::strstr(t + 1, "tt")) {
        if (lvsf_digit(t[2])) {
            p = t + 2;
            break;
        }
    }
    if (!p) {
        for (const char *t = text; *t; t++)
            if (!lvsf_digit(*t) && *t != ' ')
                return 0;
        p = text;
    }
    while (*p == ' ')
        p++;
    while (*p == '0')
        p++;
    if (!lvsf_digit(*p)) {
        out[0] = '\0';
        return 0;
    }
    size_t n = 0;
    for (; lvsf_digit(p[n]); n++) {
        if (n == 10 || n + 1 >= size)
            return 0;
        out[n] = p[n];
    }
    out[n] = '\0';
    return 1;
}
