#include "lvsf_core.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include <sys/stat.h>

#include "hash/lvmhash.h"
#include "search/lvsf_cloud.h"
#include "transport/lvsf_http.h"
#include "providers/lvsf_osdb.h"
#include "providers/lvsf_rest.h"
#include "search/lvsf_search.h"
#include "providers/lvsf_shooter.h"
#include "providers/lvsf_stremio.h"
#include "providers/lvsf_subdl.h"
#include "providers/lvsf_subhub.h"
#include "base/lvsf_util.h"

namespace {

struct slot_info {
    const char *name;
    const char *default_host;
};

const slot_info k_slots[LVSF_NSLOTS] = {
    {"shooter", "https://www.shooter.cn/api/subapi.php"},
    {"osdb", "https://api.opensubtitles.org/xml-rpc"},
    {"subhub", "https://subtitles.lumenoplayer.com/api/hub"},
    {"netease", "http://music.163.com"},
    {"osdb-rest", "https://api.opensubtitles.com/api/v1"},
    {"stremio-osdb", "https://opensubtitles-v3.strem.io"},
    {"subdl", "https://api.subdl.com/api/v1"},
    {"cloud", "https://subtitles.lumenoplayer.com"},
};

const char *const k_error_names[] = {
    "OK", "ERR_TRANSPORT", "ERR_HTTP", "ERR_PARSE", "ERR_EMPTY", "ERR_NOT_FOUND",
    "ERR_INVALID_ARG", "ERR_NO_IO", "ERR_OOM", "ERR_RESTRICTED", "ERR_NOT_ARMED",
};

const char *const k_status_names[] = {
    "not-queried", "working", "reachable-but-empty", "reachable-but-parsed-nothing",
    "down", "restricted",
};

lvsf_result g_res[LVSF_MAX_RESULTS];
int g_nres;
std::vector<lvsf_owned> g_retired; // texts of live results that a download replaced
int g_status[LVSF_NSLOTS];
int64_t g_prov_http[LVSF_NSLOTS];
int64_t g_http;
char *g_host[LVSF_NSLOTS];
char g_hashbuf[256];
char g_err[512];

bool complete(const lvsf_result &r)
{
    return r.filename && r.language && r.ext && r.id;
}

void free_results()
{
    for (int i = 0; i < g_nres; i++)
        lvsf_free_result(&g_res[i]);
    g_nres = 0;
    g_retired = std::vector<lvsf_owned>(); // the list's own block goes too
}

// Copies a local hash into g_hashbuf, or reports the unit's failure.
const char *local_hash(const char *what, int status)
{
    if (status != LVMHASH_OK) {
        lvsf_set_err("%s: %s", what, lvmhash_last_error());
        return nullptr;
    }
    std::snprintf(g_hashbuf, sizeof g_hashbuf, "%s", lvmhash_result());
    return g_hashbuf;
}

} // namespace

int lvsf_pidx(unsigned provider)
{
    if (provider == 0 || provider > 128 || (provider & (provider - 1)) != 0)
        return -1;
    return __builtin_ctz(provider);
}

const char *lvsf_provider_name(unsigned provider)
{
    int i = lvsf_pidx(provider);
    return i < 0 ? "provider" : k_slots[i].name;
}

const char *lvsf_host(unsigned provider)
{
    int i = lvsf_pidx(provider);
    if (i < 0)
        return "";
    return g_host[i] ? g_host[i] : k_slots[i].default_host;
}

const char *lvsf_default_host(unsigned provider)
{
    int i = lvsf_pidx(provider);
    return i < 0 ? "" : k_slots[i].default_host;
}

void lvsf_set_status(unsigned provider, int status)
{
    int i = lvsf_pidx(provider);
    if (i >= 0)
        g_status[i] = status;
}

int lvsf_get_status(unsigned provider)
{
    int i = lvsf_pidx(provider);
    return i < 0 ? 0 : g_status[i];
}

void lvsf_note_http(unsigned provider, int64_t code)
{
    g_http = code;
    int i = lvsf_pidx(provider);
    if (i >= 0)
        g_prov_http[i] = code;
}

lvsf_result *lvsf_add_result(int provider)
{
    if (g_nres >= LVSF_MAX_RESULTS)
        return nullptr;
    lvsf_result *r = &g_res[g_nres];
    *r = lvsf_result{};
    r->provider = provider;
    r->download_count = -1;
    r->rating_permille = -1;
    r->hearing_impaired = -1;
    r->index = g_nres;
    g_nres++;
    return r;
}

lvsf_result *lvsf_result_at(int index)
{
    return index < 0 || index >= g_nres ? nullptr : &g_res[index];
}

void lvsf_free_result(lvsf_result *r)
{
    if (!r)
        return;
    for (char *p : {r->filename, r->language, r->ext, r->id, r->link, r->data, r->uploader, r->url})
        std::free(p);
    *r = lvsf_result{};
}

bool lvsf_replace_texts(std::initializer_list<lvsf_text_change> changes)
{
    try {
        std::vector<lvsf_owned> copies;
        copies.reserve(changes.size());
        for (const lvsf_text_change &c : changes) {
            copies.emplace_back(lvsf_strdup(c.text));
            if (!copies.back())
                return false;
        }
        // Reserved first, so that nothing below can fail half way.
        g_retired.reserve(g_retired.size() + changes.size());
        lvsf_owned *copy = copies.data();
        for (const lvsf_text_change &c : changes) {
            if (*c.field)
                g_retired.emplace_back(*c.field);
            *c.field = (copy++)->release();
        }
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void lvsf_pop_incomplete()
{
    if (g_nres > 0 && !complete(g_res[g_nres - 1])) {
        lvsf_free_result(&g_res[g_nres - 1]);
        g_nres--;
    }
}

void lvsf_reset_search()
{
    free_results();
    g_err[0] = '\0';
    g_http = 0;
    for (int i = 0; i < LVSF_NSLOTS; i++) {
        g_status[i] = LVSF_ST_NOT_QUERIED;
        g_prov_http[i] = 0;
    }
}

lvsf_result *lvsf_results_base()
{
    return g_res;
}

int lvsf_result_count_internal()
{
    return g_nres;
}

void lvsf_set_result_count(int count)
{
    g_nres = count;
}

void lvsf_set_err(const char *fmt, ...)
{
    // The whole message is redacted before it is cut to 511 bytes, so a
    // secret standing across the cut is masked too.
    char local[512];
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    char *msg = local;
    if (n < 0) {
        local[0] = '\0';
        n = 0;
    } else if (static_cast<size_t>(n) >= sizeof local) {
        msg = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
        if (msg)
            std::vsnprintf(msg, static_cast<size_t>(n) + 1, fmt, again);
    }
    va_end(again);
    char *clean = msg ? lvsf_redact(msg, static_cast<size_t>(n)) : nullptr;
    if (msg != local)
        std::free(msg);
    if (!clean) {
        g_err[0] = '\0';
        return;
    }
    std::snprintf(g_err, sizeof g_err, "%s", clean);
    std::free(clean);
}

void lvsf_clear_err()
{
    g_err[0] = '\0';
}

const char *lvsf_last_err()
{
    return g_err;
}

int lvsf_http_fail(unsigned provider, const char *what, int64_t code, const char *body,
                   bool blank_controls)
{
    // The excerpt is cut from the body redacted as a whole: a secret of any
    // length, or one repeated, is masked wherever the cut falls.
    constexpr size_t k_excerpt = 159;
    char excerpt[k_excerpt + 1] = "";
    const char *sep = "";
    if (body && *body) {
        char *clean = lvsf_redact(body, std::strlen(body), k_excerpt);
        size_t n = 0;
        for (; clean && n < k_excerpt && clean[n]; n++) {
            unsigned char c = static_cast<unsigned char>(clean[n]);
            excerpt[n] = c == '\r' || c == '\n' || (blank_controls && c < 32) ? ' ' : clean[n];
        }
        excerpt[n] = '\0';
        std::free(clean);
        sep = ": ";
    }
    lvsf_set_err("%s: HTTP %ld%s%s", what, static_cast<long>(code), sep, excerpt);
    if (code == 401 || code == 403 || code == 406) {
        lvsf_set_status(provider, LVSF_ST_RESTRICTED);
        return LVSF_ERR_RESTRICTED;
    }
    if (code == 404) {
        lvsf_set_status(provider, LVSF_ST_EMPTY);
        return LVSF_ERR_NOT_FOUND;
    }
    lvsf_set_status(provider, LVSF_ST_DOWN);
    return LVSF_ERR_HTTP;
}

int lvsf_reader_outcome(unsigned provider, int parsed)
{
    switch (parsed) {
    case 0:
        lvsf_set_status(provider, LVSF_ST_WORKING);
        return LVSF_OK;
    case 3:
        lvsf_set_status(provider, LVSF_ST_PARSED_NOTHING);
        return LVSF_ERR_PARSE;
    case 4:
        lvsf_set_status(provider, LVSF_ST_EMPTY);
        return LVSF_ERR_NOT_FOUND;
    case 9:
        lvsf_set_status(provider, LVSF_ST_RESTRICTED);
        return LVSF_ERR_RESTRICTED;
    default:
        return LVSF_ERR_OOM;
    }
}

int lvsf_combine(int code, unsigned mask)
{
    if (g_nres > 0)
        return LVSF_OK;
    bool all_empty = true;
    for (int i = 0; i < LVSF_NSLOTS; i++)
        if ((mask & (1u << i)) && g_status[i] != LVSF_ST_EMPTY)
            all_empty = false;
    if (!all_empty)
        return code ? code : LVSF_ERR_NOT_FOUND;
    if (!g_err[0])
        lvsf_set_err("no subtitles found");
    return LVSF_ERR_NOT_FOUND;
}

// ---- legacy search and download dispatch ----

namespace {

constexpr int k_hub_fulltext = 2; // the hub's search method by file name

bool given(const char *s)
{
    return s && *s;
}

int search(const char *hash_shooter, const char *hash_osdb, int64_t file_size, const char *filename,
           const char *lang, int providers)
{
    lvsf_reset_search();
    if (providers == 0)
        providers = lvsf_api_key(LVSF_P_OSDB_REST) ? LVSF_P_SHOOTER | LVSF_P_SUBHUB | LVSF_P_OSDB_REST
                                                   : LVSF_P_SHOOTER | LVSF_P_SUBHUB;
    constexpr int allowed = LVSF_P_SHOOTER | LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST;
    if (providers & ~allowed) {
        lvsf_set_err("search: providers must be a mask of SHOOTER|OSDB|SUBHUB|OSDB_REST "
                     "(IMDb/Stremio/subdl: search_ex; lyrics: search_by_title)");
        return LVSF_ERR_INVALID_ARG;
    }
    const bool hs = given(hash_shooter), ho = given(hash_osdb), s = file_size > 0, f = given(filename);
    if (!hs && !ho && !f) {
        lvsf_set_err("search: need at least one of hash_shooter, hash_osdb, filename");
        return LVSF_ERR_INVALID_ARG;
    }
    if (!lvsf_have_transport()) {
        lvsf_set_err("%s", LVSF_NO_TRANSPORT_MSG);
        return LVSF_ERR_NO_IO;
    }
    unsigned called = 0;
    if ((providers & LVSF_P_SHOOTER) && hs)
        called |= LVSF_P_SHOOTER;
    if ((providers & LVSF_P_OSDB) && ((ho && s) || f))
        called |= LVSF_P_OSDB;
    if ((providers & LVSF_P_SUBHUB) && f)
        called |= LVSF_P_SUBHUB;
    if ((providers & LVSF_P_OSDB_REST) && ((ho && s) || f))
        called |= LVSF_P_OSDB_REST;
    if (!called) {
        lvsf_set_err("search: no requested provider can use the given identifiers");
        return LVSF_ERR_INVALID_ARG;
    }
    int folded = 0;
    auto fold = [&folded](int rc) {
        if (!folded && rc != LVSF_OK && rc != LVSF_ERR_NOT_FOUND)
            folded = rc;
    };
    if (called & LVSF_P_SHOOTER)
        fold(lvsf_shooter_search(hash_shooter, lang));
    if (called & LVSF_P_OSDB)
        fold(lvsf_osdb_search(ho ? hash_osdb : nullptr, file_size, filename, 0, 0, lang));
    if (called & LVSF_P_SUBHUB)
        fold(lvsf_subhub_search(k_hub_fulltext, filename, 0, lang));
    if (called & LVSF_P_OSDB_REST) {
        lvsf_query q{};
        q.filename = f ? filename : nullptr;
        q.hash_osdb = ho ? hash_osdb : nullptr;
        q.lang = lang;
        q.file_size = file_size;
        fold(lvsf_rest_search(&q));
    }
    lvsf_pop_incomplete();
    if (lvsf_result_count_internal() > 0)
        return LVSF_OK;
    return lvsf_combine(folded, called);
}

int download(int index)
{
    lvsf_clear_err();
    lvsf_result *r = lvsf_result_at(index);
    if (!r) {
        lvsf_set_err("download: index %d out of range (count %d)", index, lvsf_result_count_internal());
        return LVSF_ERR_INVALID_ARG;
    }
    if (r->downloaded)
        return LVSF_OK;
    if (!lvsf_have_transport()) {
        lvsf_set_err("%s", LVSF_NO_TRANSPORT_MSG);
        return LVSF_ERR_NO_IO;
    }
    switch (r->provider) {
    case LVSF_P_SHOOTER:
        return lvsf_shooter_download(r);
    case LVSF_P_OSDB:
        return lvsf_osdb_download(r);
    case LVSF_P_SUBHUB:
        return lvsf_subhub_download(r);
    case LVSF_P_OSDB_REST:
        return lvsf_rest_download(r);
    case LVSF_P_STREMIO_OSDB:
        return lvsf_url_download(LVSF_P_STREMIO_OSDB, r);
    case LVSF_P_SUBDL:
        return lvsf_subdl_download(r);
    default:
        lvsf_set_err("download: lyric result has no data");
        return LVSF_ERR_EMPTY;
    }
}

} // namespace

extern "C" {

LVSUBFETCH_API int lvsubfetch_search(const char *hash_shooter, const char *hash_osdb, int64_t file_size,
                                     const char *filename, const char *lang, int providers) noexcept
{
    return lvsf_guard(int{LVSF_ERR_OOM}, [&] {
        return search(hash_shooter, hash_osdb, file_size, filename, lang, providers);
    });
}

LVSUBFETCH_API int lvsubfetch_download(int index) noexcept
{
    return lvsf_guard(int{LVSF_ERR_OOM}, [&] { return download(index); });
}

} // extern "C"

// ---- exports ----

extern "C" {

LVSUBFETCH_API const char *lvsubfetch_version(void) noexcept
{
    return "2.0.0";
}

LVSUBFETCH_API const char *lvsubfetch_last_error(void) noexcept
{
    return g_err;
}

LVSUBFETCH_API int64_t lvsubfetch_last_http_code(void) noexcept
{
    return g_http;
}

LVSUBFETCH_API const char *lvsubfetch_error_name(unsigned int code) noexcept
{
    return code <= LVSF_ERR_NOT_ARMED ? k_error_names[code] : "UNKNOWN";
}

LVSUBFETCH_API const char *lvsubfetch_status_name(unsigned int status) noexcept
{
    return status <= LVSF_ST_RESTRICTED ? k_status_names[status] : "unknown";
}

LVSUBFETCH_API int lvsubfetch_provider_status(int provider) noexcept
{
    return lvsf_get_status(static_cast<unsigned>(provider));
}

LVSUBFETCH_API int64_t lvsubfetch_provider_http_code(int provider) noexcept
{
    int i = lvsf_pidx(static_cast<unsigned>(provider));
    return i < 0 ? 0 : g_prov_http[i];
}

LVSUBFETCH_API int lvsubfetch_set_host(int provider, const char *base_url) noexcept
{
    int i = lvsf_pidx(static_cast<unsigned>(provider));
    if (i < 0) {
        lvsf_set_err("set_host: provider must be one LVSF_P_* bit");
        return LVSF_ERR_INVALID_ARG;
    }
    char *copy = nullptr;
    if (base_url) {
        if (std::strncmp(base_url, "http://", 7) != 0 && std::strncmp(base_url, "https://", 8) != 0) {
            lvsf_set_err("set_host: base_url must start with http:// or https://");
            return LVSF_ERR_INVALID_ARG;
        }
        copy = strdup(base_url);
        if (!copy)
            return LVSF_ERR_OOM;
        size_t n = std::strlen(copy);
        while (n > 8 && copy[n - 1] == '/')
            copy[--n] = '\0';
    }
    std::free(g_host[i]);
    g_host[i] = copy;
    if (provider == LVSF_P_OSDB)
        lvsf_osdb_reset();
    else if (provider == LVSF_P_OSDB_REST)
        lvsf_rest_reset();
    return LVSF_OK;
}

LVSUBFETCH_API const char *lvsubfetch_host(int provider) noexcept
{
    return lvsf_host(static_cast<unsigned>(provider));
}

LVSUBFETCH_API int lvsubfetch_result_count(void) noexcept
{
    return g_nres;
}

LVSUBFETCH_API int lvsubfetch_result_provider(int index) noexcept
{
    const lvsf_result *r = lvsf_result_at(index);
    return r ? r->provider : 0;
}

// A text field of a result, "" out of range or when the field is none.
static const char *result_text(int index, char *lvsf_result::*field)
{
    const lvsf_result *r = lvsf_result_at(index);
    return r && r->*field ? r->*field : "";
}

LVSUBFETCH_API const char *lvsubfetch_result_filename(int index) noexcept
{
    return result_text(index, &lvsf_result::filename);
}

LVSUBFETCH_API const char *lvsubfetch_result_language(int index) noexcept
{
    return result_text(index, &lvsf_result::language);
}

LVSUBFETCH_API const char *lvsubfetch_result_ext(int index) noexcept
{
    return result_text(index, &lvsf_result::ext);
}

LVSUBFETCH_API const char *lvsubfetch_result_id(int index) noexcept
{
    return result_text(index, &lvsf_result::id);
}

LVSUBFETCH_API const unsigned char *lvsubfetch_data(int index, size_t *len) noexcept
{
    if (len)
        *len = 0;
    const lvsf_result *r = lvsf_result_at(index);
    if (!r || !r->downloaded)
        return nullptr;
    if (len)
        *len = r->data_len;
    return reinterpret_cast<const unsigned char *>(r->data);
}

LVSUBFETCH_API const char *lvsubfetch_hash_shooter(const char *path) noexcept
{
    if (!path || !*path) {
        lvsf_set_err("hash_shooter: path is empty");
        return nullptr;
    }
    return local_hash("hash_shooter", lvmhash_shooter_file(path, nullptr));
}

LVSUBFETCH_API const char *lvsubfetch_hash_opensubtitles(const char *path) noexcept
{
    if (!path || !*path) {
        lvsf_set_err("hash_opensubtitles: path is empty");
        return nullptr;
    }
    return local_hash("hash_opensubtitles", lvmhash_opensubtitles_file(path));
}

LVSUBFETCH_API int64_t lvsubfetch_file_size(const char *path) noexcept
{
    if (!path || !*path)
        return -1;
    FILE *f = fopen64(path, "rb");
    struct stat64 st;
    // A directory opens on Linux but has no size of its own.
    if (f && (fstat64(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f) {
        lvsf_set_err("file_size: cannot open");
        return -1;
    }
    int64_t size = -1;
    if (fseeko64(f, 0, SEEK_END) == 0)
        size = ftello64(f);
    std::fclose(f);
    return size;
}

LVSUBFETCH_API void lvsubfetch_shutdown(void) noexcept
{
    free_results();
    lvsf_osdb_reset();
    lvsf_rest_reset();
    lvsf_search_shutdown();
    for (int i = 0; i < LVSF_NSLOTS; i++) {
        std::free(g_host[i]);
        g_host[i] = nullptr;
        g_prov_http[i] = 0;
        g_status[i] = LVSF_ST_NOT_QUERIED;
    }
    lvsf_transport_reset();
    lvsf_secrets_wipe();
    lvsf_cloud_disarm();
    g_err[0] = '\0';
    g_http = 0;
}

} // extern "C"
