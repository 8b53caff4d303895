#include "providers/lvsf_subdl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

#include "lvsf_core.h"
#include "transport/lvsf_http.h"
#include "base/lvsf_json.h"
#include "base/lvsf_lang.h"
#include "search/lvsf_search.h"
#include "providers/lvsf_stremio.h"
#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"

namespace {

constexpr char k_subdl_download_origin[] = "https://dl.subdl.com";

struct member_kind {
    const char *ext;
    int score;
};

const member_kind k_member_kinds[] = {
    {".srt", 7}, {".ass", 6}, {".ssa", 5}, {".vtt", 4}, {".sub", 3}, {".smi", 2}, {".txt", 1},
};

constexpr uint32_t k_sig_eocd = 0x06054b50;
constexpr uint32_t k_sig_central = 0x02014b50;
constexpr uint32_t k_sig_local = 0x04034b50;
constexpr size_t k_eocd_size = 22;
constexpr size_t k_central_size = 46;
constexpr size_t k_local_size = 30;
constexpr size_t k_max_comment = 65535;
constexpr unsigned k_max_entries = 4096;
constexpr size_t k_max_url = 300;

uint16_t le16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Score of a member name by its ending; 0 for anything else.
int member_score(const unsigned char *name, size_t len)
{
    for (const member_kind &k : k_member_kinds) {
        size_t n = std::strlen(k.ext);
        if (len <= n)
            continue;
        const unsigned char *tail = name + len - n;
        size_t i = 0;
        while (i < n && lower(static_cast<char>(tail[i])) == k.ext[i])
            i++;
        if (i == n)
            return k.score;
    }
    return 0;
}

// The offset of the end-of-central-directory record, or SIZE_MAX.
size_t find_eocd(const unsigned char *b, size_t n)
{
    size_t lowest = n > k_eocd_size + k_max_comment ? n - k_eocd_size - k_max_comment : 0;
    for (size_t i = n - k_eocd_size;; i--) {
        if (le32(b + i) == k_sig_eocd)
            return i;
        if (i == lowest)
            return SIZE_MAX;
    }
}

// Raw-inflates src into exactly out_len bytes of out: 0, -1 or -4.
int inflate_exact(const unsigned char *src, size_t src_len, char *out, size_t out_len)
{
    z_stream z{};
    int zr = inflateInit2(&z, -15);
    if (zr != Z_OK)
        return zr == Z_MEM_ERROR ? -4 : -1;
    z.next_in = const_cast<Bytef *>(src);
    z.avail_in = static_cast<uInt>(src_len);
    z.next_out = reinterpret_cast<Bytef *>(out);
    z.avail_out = static_cast<uInt>(out_len);
    zr = inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    inflateEnd(&z);
    if (zr == Z_MEM_ERROR)
        return -4;
    return zr == Z_STREAM_END && produced == out_len ? 0 : -1;
}

// Adds the results of one answer's subtitles list: 0, 4 or 8.
int add_subtitles(const lvsf_jval &list)
{
    int added = 0;
    for (const lvsf_jval &el : list.GetArray()) {
        const char *path = lvsf_jstr(&el, "url");
        if (!path || path[0] != '/' || std::strstr(path, "..") || std::strlen(path) > k_max_url)
            continue;
        lvsf_result *r = lvsf_add_result(LVSF_P_SUBDL);
        if (!r)
            break;
        added++;
        const char *release = lvsf_jstr(&el, "release_name");
        const char *name = lvsf_jstr(&el, "name");
        const char *language = lvsf_jstr(&el, "language");
        const char *author = lvsf_jstr(&el, "author");

        const char *slash = std::strrchr(path, '/');
        char archive[320];
        std::snprintf(archive, sizeof archive, "%s", slash ? slash + 1 : path);
        if (char *zip = std::strstr(archive, ".zip"))
            *zip = '\0';

        const char *base = release && *release ? release : name && *name ? name : archive;
        char filename[600];
        std::snprintf(filename, sizeof filename, "%.*s.srt",
                      static_cast<int>(lvsf_utf8_cut(base, 500)), base);
        char url[400];
        std::snprintf(url, sizeof url, "%s%s", k_subdl_download_origin, path);

        char lang[8] = "";
        if (language) {
            int row = lvsf_lang_find(language);
            if (row >= 0) {
                std::snprintf(lang, sizeof lang, "%s", lvsf_lang_table[row].iso6391);
            } else {
                size_t n = lvsf_utf8_cut(language, 7);
                for (size_t i = 0; i < n; i++)
                    lang[i] = lower(language[i]);
                lang[n] = '\0';
            }
        }

        r->id = lvsf_strdup(archive);
        r->filename = lvsf_strdup(filename);
        r->language = lvsf_strdup(lang);
        r->ext = lvsf_strdup("");
        r->url = lvsf_strdup(url);
        r->uploader = lvsf_strdup(author ? author : "");
        r->match_method = LVSF_MATCH_IMDB;
        const lvsf_jval *hi = lvsf_jget(&el, "hi");
        if (hi && hi->IsBool())
            r->hearing_impaired = hi->GetBool() ? 1 : 0;
        if (!r->id || !r->filename || !r->language || !r->ext || !r->url || !r->uploader)
            return 8;
    }
    if (added == 0) {
        lvsf_set_err("subdl: no subtitles");
        return 4;
    }
    return 0;
}

// The search URL, or nullptr with *rc set.
char *search_url(const lvsf_query *q, const char *key, int *rc)
{
    lvsf_sb sb{};
    lvsf_sb_puts(&sb, lvsf_host(LVSF_P_SUBDL));
    lvsf_sb_puts(&sb, "/subtitles?api_key=");
    lvsf_sb_urlenc(&sb, key);
    char digits[16];
    if (q->imdb_id && lvsf_imdb_digits(q->imdb_id, digits, sizeof digits)) {
        lvsf_sb_printf(&sb, "&imdb_id=tt%07lld", std::strtoll(digits, nullptr, 10));
    } else {
        const char *text = q->query && *q->query       ? q->query
                           : q->filename && *q->filename ? q->filename
                                                         : nullptr;
        if (!text) {
            lvsf_wipe_free(sb.buf);
            lvsf_set_err("subdl: needs imdb_id or query");
            *rc = LVSF_ERR_INVALID_ARG;
            return nullptr;
        }
        lvsf_sb_puts(&sb, "&film_name=");
        lvsf_sb_urlenc(&sb, text);
    }
    lvsf_sb_printf(&sb, "&type=%s", q->season > 0 || q->episode > 0 ? "tv" : "movie");
    if (q->season > 0)
        lvsf_sb_printf(&sb, "&season_number=%d", q->season);
    if (q->episode > 0)
        lvsf_sb_printf(&sb, "&episode_number=%d", q->episode);
    char langs[200];
    lvsf_lang_list(q->lang, LVSF_LANG_SUBDL, langs, sizeof langs);
    if (langs[0]) {
        lvsf_sb_puts(&sb, "&languages=");
        lvsf_sb_puts(&sb, langs);
    }
    lvsf_sb_puts(&sb, "&subs_per_page=30&hi=1");
    char *url = lvsf_sb_take(&sb);
    if (!url)
        *rc = LVSF_ERR_OOM;
    return url;
}

} // namespace

int lvsf_subdl_search(const lvsf_query *q)
{
    const char *key = lvsf_api_key(LVSF_P_SUBDL);
    if (!key) {
        lvsf_set_status(LVSF_P_SUBDL, LVSF_ST_RESTRICTED);
        lvsf_set_err("subdl: no Api-Key (lvsubfetch_set_provider_api_key)");
        return LVSF_ERR_RESTRICTED;
    }
    int rc = 0;
    char *url = search_url(q, key, &rc);
    if (!url)
        return rc;
    lvsf_req req{};
    req.url = url;
    req.needs_headers = 1;
    req.max_body = LVSF_8MIB;
    lvsf_resp resp{};
    rc = lvsf_send(LVSF_P_SUBDL, &req, &resp);
    lvsf_wipe_free(url);
    if (rc == LVSF_ERR_TRANSPORT)
        lvsf_set_status(LVSF_P_SUBDL, LVSF_ST_DOWN);
    if (rc != 0)
        return rc;
    if (resp.status < 200 || resp.status > 299) {
        rc = lvsf_http_fail(LVSF_P_SUBDL, "subdl", resp.status, resp.body);
        lvsf_resp_free(&resp);
        return rc;
    }
    int parsed = lvsf_subdl_parse(resp.body, resp.body_len);
    lvsf_resp_free(&resp);
    return lvsf_reader_outcome(LVSF_P_SUBDL, parsed);
}

int lvsf_subdl_parse(const char *body, size_t len)
{
    int rc;
    try {
        lvsf_jdoc doc;
        if (!body || !lvsf_json_parse(doc, body, len)) {
            lvsf_set_err("subdl: response is not JSON");
            return 3;
        }
        const lvsf_jval *status = lvsf_jget(&doc, "status");
        if (status && status->IsBool() && !status->GetBool()) {
            const char *error = lvsf_jstr(&doc, "error");
            lvsf_set_err("subdl: %s", error ? error : "status false");
            return 4;
        }
        const lvsf_jval *list = lvsf_jarr(&doc, "subtitles");
        if (!list) {
            lvsf_set_err("subdl: no subtitles array");
            return 3;
        }
        if (list->Empty()) {
            lvsf_set_err("subdl: no subtitles");
            return 4;
        }
        rc = add_subtitles(*list);
    } catch (const std::bad_alloc &) {
        rc = 8;
    }
    if (rc == 8)
        lvsf_set_err("subdl: out of memory");
    return rc;
}

int lvsf_subdl_download(lvsf_result *r)
{
    lvsf_result scratch = *r;
    scratch.data = nullptr;
    scratch.data_len = 0;
    scratch.downloaded = 0;
    int rc = lvsf_url_download(LVSF_P_SUBDL, &scratch);
    if (rc != 0)
        return rc;
    char *data = nullptr, *member = nullptr;
    size_t len = 0;
    int z = lvsf_unzip_subtitle(scratch.data, scratch.data_len, &data, &len, &member);
    std::free(scratch.data);
    if (z == -4)
        return LVSF_ERR_OOM;
    if (z == -2) {
        lvsf_set_err("subdl: zip has no subtitle file");
        return LVSF_ERR_EMPTY;
    }
    if (z != 0) {
        lvsf_set_err("subdl: not a readable zip (%d)", z);
        return LVSF_ERR_PARSE;
    }
    // Archives made on Windows may separate folders with "\" too.
    const char *base = member;
    for (const char *p = member; *p; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    const char *dot = std::strrchr(base, '.');
    char ext[16] = "";
    if (dot && std::strlen(dot) <= 15) {
        size_t i = 0;
        for (; dot[i]; i++)
            ext[i] = lower(dot[i]);
        ext[i] = '\0';
    }
    bool renamed = lvsf_replace_texts({{&r->filename, base}, {&r->ext, ext}});
    std::free(member);
    if (!renamed) {
        std::free(data);
        return LVSF_ERR_OOM;
    }
    std::free(r->data);
    r->data = data;
    r->data_len = len;
    r->downloaded = 1;
    return LVSF_OK;
}

int lvsf_unzip_subtitle(const char *bytes, size_t n, char **out_data, size_t *out_len,
                        char **out_name)
{
    *out_data = nullptr;
    *out_len = 0;
    *out_name = nullptr;
    if (!bytes || n < k_eocd_size)
        return -1;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    size_t eocd = find_eocd(b, n);
    if (eocd == SIZE_MAX)
        return -1;
    unsigned count = le16(b + eocd + 10);
    size_t dir_size = le32(b + eocd + 12);
    size_t dir_off = le32(b + eocd + 16);
    if (dir_off > n || n - dir_off < dir_size || count > k_max_entries)
        return -1;
    if (count == 0)
        return -2;

    int best = 0;
    const unsigned char *name = nullptr;
    size_t name_len = 0, csize = 0, usize = 0, local = 0;
    unsigned method = 0;
    size_t e = dir_off;
    for (unsigned i = 0; i < count; i++) {
        if (e > n || n - e < k_central_size || le32(b + e) != k_sig_central)
            return -1;
        size_t nlen = le16(b + e + 28);
        size_t rest = nlen + le16(b + e + 30) + le16(b + e + 32);
        if (n - e - k_central_size < rest)
            return -1;
        unsigned flags = le16(b + e + 8);
        unsigned m = le16(b + e + 10);
        const unsigned char *nm = b + e + k_central_size;
        int score = member_score(nm, nlen);
        if (!(flags & 1) && (m == 0 || m == 8) && score > best && nlen > 0 && nm[nlen - 1] != '/') {
            best = score;
            name = nm;
            name_len = nlen;
            method = m;
            csize = le32(b + e + 20);
            usize = le32(b + e + 24);
            local = le32(b + e + 42);
        }
        e += k_central_size + rest;
    }
    if (!name)
        return -2;

    if (local > n || n - local < k_local_size || le32(b + local) != k_sig_local)
        return -1;
    size_t start = local + k_local_size + le16(b + local + 26) + le16(b + local + 28);
    if (start > n || n - start < csize)
        return -1;
    if (usize > LVSF_16MIB)
        return -3;

    size_t len = method == 8 ? usize : csize;
    char *data = static_cast<char *>(std::malloc(len + 1));
    if (!data)
        return -4;
    if (method == 8) {
        int rc = inflate_exact(b + start, csize, data, usize);
        if (rc != 0) {
            std::free(data);
            return rc;
        }
    } else {
        std::memcpy(data, b + start, csize);
    }
    data[len] = '\0';
    char *copy = lvsf_strndup(reinterpret_cast<const char *>(name), name_len);
    if (!copy) {
        std::free(data);
        return -4;
    }
    *out_data = data;
    *out_len = len;
    *out_name = copy;
    return 0;
}
