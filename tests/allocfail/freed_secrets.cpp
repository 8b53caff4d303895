// Freed secrets: a shell's backend carries a SubDL search, a REST search
// refused with an answer that echoes the key, one answered, a login refused
// with a page that echoes the password, then a login, a link request and a
// download, and the library is shut down. Meanwhile every
// block the process frees is searched, through the allocation hooks, for the
// keys (SubDL's also percent-encoded, as its URL holds it), the password
// (raw and JSON-escaped) and the session token: the library wipes its copies
// before it frees them. The backend itself copies nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc_hooks.h"
#include "lvsubfetch.h"
#include "tavrin_http.h"

#define KEY "wipe-check-api-key-5d1e"
#define SUBDL_KEY "subdl/wipe+key-77"
#define SUBDL_KEY_ENCODED "subdl%2Fwipe%2Bkey-77"
#define PASSWORD "Tom&Jerry <3 'x\"y"
#define PASSWORD_JSON "Tom&Jerry <3 'x\\\"y"
#define TOKEN "eyJhbGciOiJub25lIn0.d2lwZS1jaGVjaw.c2Vzc2lvbi10b2tlbg"

namespace {

const char *const k_watched[] = {PASSWORD, PASSWORD_JSON, TOKEN, KEY, SUBDL_KEY, SUBDL_KEY_ENCODED};
const char *const k_names[] = {"the password", "the password JSON-escaped", "the token",
                               "the REST key", "the SubDL key", "the SubDL key percent-encoded"};
constexpr size_t k_nwatched = sizeof k_watched / sizeof *k_watched;

struct shell_backend {
    bool refuse_search = true; // the first REST search is refused, echoing the key
    bool refuse_login = true;  // the first login is answered with an error page
    int keys_seen = 0, subdl_keys_seen = 0, passwords_seen = 0, tokens_seen = 0, downloads = 0;
};

bool has_header(const tavrin_http_req *req, const char *line)
{
    for (size_t i = 0; i < req->nheaders; i++)
        if (req->headers[i] && std::strcmp(req->headers[i], line) == 0)
            return true;
    return false;
}

int answer(const tavrin_http_req *req, int64_t *status, const char *code, const char *text)
{
    *status = std::atoi(code);
    if (req->on_header)
        req->on_header(req->user, ":status", code);
    if (req->on_body)
        req->on_body(req->user, text, std::strlen(text));
    return 0;
}

int serve(void *ctx, const tavrin_http_req *req, int64_t *status, char **)
{
    auto *b = static_cast<shell_backend *>(ctx);
    const char *url = req->url;
    if (has_header(req, "Api-Key: " KEY))
        b->keys_seen++;
    if (std::strstr(url, "api_key=" SUBDL_KEY_ENCODED "&"))
        b->subdl_keys_seen++;
    if (std::strstr(url, "/subtitles?") && b->refuse_search && has_header(req, "Api-Key: " KEY)) {
        b->refuse_search = false;
        return answer(req, status, "401", "{\"message\":\"Invalid API key " KEY "\"}");
    }
    if (std::strstr(url, "/subtitles?"))
        return answer(req, status, "200",
                      "{\"data\":[{\"attributes\":{\"language\":\"en\",\"files\":"
                      "[{\"file_id\":42,\"file_name\":\"a.srt\"}]}}]}");
    if (std::strstr(url, "/login")) {
        if (req->body && memmem(req->body, req->body_len, PASSWORD_JSON, std::strlen(PASSWORD_JSON)))
            b->passwords_seen++;
        if (b->refuse_login) {
            b->refuse_login = false;
            return answer(req, status, "500", "<p>No login for user7 with " PASSWORD "</p>");
        }
        return answer(req, status, "200", "{\"token\":\"" TOKEN "\",\"status\":200}");
    }
    if (std::strstr(url, "/download")) {
        if (has_header(req, "Authorization: Bearer " TOKEN))
            b->tokens_seen++;
        return answer(req, status, "200", "{\"link\":\"https://dl.wipe.test/a.srt\"}");
    }
    b->downloads++;
    return answer(req, status, "200", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
}

int g_bad;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "freed_secrets: %s\n", what);
        g_bad = 1;
    }
}

// The hooks find a copy freed unwiped.
void check_the_hooks()
{
    void *(*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void *) = std::free;
    alloc_watch(k_watched, k_nwatched);
    char *copy = static_cast<char *>(allocate(sizeof PASSWORD));
    std::memcpy(copy, PASSWORD, sizeof PASSWORD);
    release(copy);
    check(alloc_watch_hits(0) == 1, "the hooks miss a freed copy of the password");
    alloc_watch(nullptr, 0);
}

} // namespace

int main()
{
    check_the_hooks();
    shell_backend backend;
    tavrin_http table = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, &backend, serve, nullptr, 0};
    alloc_watch(k_watched, k_nwatched);
    check(lvsubfetch_set_http_backend(&table) == 0, "set_http_backend failed");
    check(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, KEY) == 0, "set_provider_api_key failed");
    check(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, SUBDL_KEY) == 0, "set_provider_api_key failed");
    check(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "user7", PASSWORD) == 0,
          "set_provider_credentials failed");
    lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":64}");
    check(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":16}") == LVSF_ERR_RESTRICTED,
          "the refused REST search did not fail with 9");
    check(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":16}") == 0 &&
              lvsubfetch_result_count() == 1,
          "the REST search found no result");
    check(lvsubfetch_download(0) == LVSF_ERR_HTTP, "a refused login did not fail the download with 2");
    check(lvsubfetch_download(0) == 0, "the download after a login failed");
    lvsubfetch_shutdown();
    alloc_watch(nullptr, 0);

    check(backend.keys_seen >= 4 && backend.subdl_keys_seen == 1 && backend.passwords_seen == 2 &&
              backend.tokens_seen == 1 && backend.downloads == 1,
          "the backend did not see the key, the password and the token travel");
    for (size_t i = 0; i < k_nwatched; i++) {
        if (alloc_watch_hits(i) != 0) {
            std::fprintf(stderr, "freed_secrets: %ld freed blocks held %s\n", alloc_watch_hits(i),
                         k_names[i]);
            g_bad = 1;
        }
    }
    if (!g_bad)
        std::puts("freed_secrets: no freed block held a secret");
    return g_bad;
}
