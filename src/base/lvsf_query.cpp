/*
 * Frees a search request, picks the text to search by and extracts the number of an IMDb id.
 */
#include "base/lvsf_query.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/lvsf_util.h"

void lvsf_query_free(lvsf_query *q)
{
    for (const char *s : {q->imdb_id, q->query, q->filename, q->hash_osdb, q->hash_shooter, q->lang})
        std::free(const_cast<char *>(s));
    *q = lvsf_query{};
}

const char *lvsf_query_text(const lvsf_query &q)
{
    return q.query ? q.query : q.filename;
}

bool lvsf_query_hash_and_size(const lvsf_query &q)
{
    return q.hash_osdb && q.file_size > 0;
}

int lvsf_imdb_digits(const char *text, char *out, size_t size)
{
    if (!text || size <= 1)
        return 0;
    const char *p = nullptr;
    // Searching on from t + 1 handles overlaps: in "ttt0111161" the second "tt" is the one before
    // a digit.
    for (const char *t = std::strstr(text, "tt"); t; t = std::strstr(t + 1, "tt")) {
        if (lvsf_digit(t[2])) {
            p = t + 2;
            break;
        }
    }
    if (!p) {
        // Without such a "tt", only digits and spaces are accepted, so a title that contains a
        // number is not taken for an id.
        for (const char *t = text; *t; t++)
            if (!lvsf_digit(*t) && *t != ' ')
                return 0;
        p = text;
    }
    while (*p == ' ')
        p++;
    // Leading zeros go: "tt0111161" gives "111161".
    while (*p == '0')
        p++;
    if (!lvsf_digit(*p)) {
        out[0] = '\0';
        return 0;
    }
    size_t n = 0;
    for (; lvsf_digit(p[n]); n++) {
        // Too many digits are refused, not cut; out is then unfinished, so it counts only when 1
        // is returned.
        if (n == 10 || n + 1 >= size)
            return 0;
        out[n] = p[n];
    }
    out[n] = '\0';
    return 1;
}
