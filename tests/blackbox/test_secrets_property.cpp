// Secrets never leave the library: API keys, the REST password and the REST
// session token, drawn at random (fixed seed) with characters outside the
// unreserved set and tokens up to the longest accepted, are looked for raw,
// percent- and form-encoded, JSON-escaped and as HTML character references
// in every channel a shell can read: the last error, the offline
// transport's recordings, the results JSON, and the error text of a backend
// that quotes the whole request back. Services echo them repeated and in
// each of those spellings, and sessions are reset many times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "harden_offline.h"
#include "lvsubfetch.h"
#include "recording_http.h"
#include "secret_forms.h"
#include "tavrin_http.h"

namespace {

using lvsf_test::html_spellings;
using lvsf_test::json_escaped;
using lvsf_test::json_spellings;
using lvsf_test::percent_encoded;
using lvsf_test::TempDir;

constexpr int k_rounds = 200;

// Random text of 6 to max_len bytes of printable ASCII with at least two
// bytes outside the unreserved set. "*" (the mask) and "." (a NUL in a
// recording) are left out so that a masked text cannot happen to spell a
// secret.
std::string random_secret(std::mt19937 &rng, bool space_allowed, int max_len)
{
    static const std::string reserved = "!\"#$%&'()+,/:;<=>?@[\\]^`{|}~";
    std::uniform_int_distribution<int> len(6, max_len), byte(space_allowed ? 32 : 33, 126),
        pick(0, static_cast<int>(reserved.size()) - 1);
    std::string s;
    int n = len(rng);
    while (static_cast<int>(s.size()) < n) {
        char c = static_cast<char>(byte(rng));
        if (c != '*' && c != '.')
            s += c;
    }
    s[static_cast<size_t>(len(rng)) % s.size()] = reserved[static_cast<size_t>(pick(rng))];
    s[0] = reserved[static_cast<size_t>(pick(rng))];
    return s;
}

// The largest token the library accepts: its header line fills 2200 bytes.
constexpr int k_longest_token = 2199 - 22; // "Authorization: Bearer "

// s, copies times over.
std::string repeated(const std::string &s, int copies)
{
    std::string out;
    for (int i = 0; i < copies; i++)
        out += s;
    return out;
}

// Every spelling in which a service echoes s: raw, percent- and
// form-encoded, JSON-escaped and HTML-escaped.
std::vector<std::string> spellings(const std::string &s)
{
    std::vector<std::string> out = {s, percent_encoded(s), percent_encoded(s, true)};
    for (auto spelled : {json_spellings, html_spellings})
        for (const std::string &spelling : spelled(s))
            out.push_back(spelling);
    return out;
}

// The secret in every spelling a service echoes, each after a space.
std::string echoes(const std::string &s)
{
    std::string out;
    for (const std::string &spelling : spellings(s))
        out += " " + spelling;
    return out;
}

// A backend whose every request fails with an error text quoting the method,
// URL, header lines and body; a login is answered with the round's token so
// that the download after it carries the token too. With expire set, the
// next download is answered 401 instead, as to a token that has expired.
struct quoting_backend {
    std::string token;
    int requests = 0;
    bool expire = false;
};

int quote_request(void *ctx, const tavrin_http_req *req, int64_t *status, char **err)
{
    auto *b = static_cast<quoting_backend *>(ctx);
    b->requests++;
    std::string url = req->url;
    if (b->expire && url.find("/download") != std::string::npos && req->on_header) {
        b->expire = false;
        *status = 401;
        req->on_header(req->user, ":status", "401");
        return 0;
    }
    if (url.find("/login") != std::string::npos && req->on_body) {
        std::string answer = "{\"token\":\"" + json_escaped(b->token) + "\",\"status\":200}";
        *status = 200;
        if (req->on_header)
            req->on_header(req->user, ":status", "200");
        req->on_body(req->user, answer.data(), answer.size());
        return 0;
    }
    std::string text = std::string("refused ") + req->method + " " + url;
    for (size_t i = 0; i < req->nheaders; i++) {
        if (req->headers[i])
            text += std::string(" [") + req->headers[i] + "]";
    }
    if (req->body)
        text += " body " + std::string(static_cast<const char *>(req->body), req->body_len);
    *err = strdup(text.c_str());
    return -1;
}

void free_text(void *, char *text)
{
    std::free(text);
}

class SecretsProperty : public ::testing::Test {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        ASSERT_TRUE(harden_offline::write_dir(dir.path()));
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Every secret of the round, in every spelling, is absent from text.
    void expect_hidden(const char *text, const char *channel, const char *step)
    {
        ASSERT_NE(text, nullptr) << channel << " after " << step;
        std::string t = text;
        for (const std::string &form : forms)
            EXPECT_EQ(t.find(form), std::string::npos)
                << "secret in " << channel << " after " << step << ": " << t;
    }

    // The round's secrets and the forms to look for.
    void set_secrets(std::vector<std::string> round)
    {
        secrets = std::move(round);
        forms.clear();
        for (const std::string &s : secrets)
            for (const std::string &spelling : spellings(s))
                forms.push_back(spelling);
    }

    // A message cut from a longer text shows not even a part of a secret:
    // no 8 bytes of one at any multiple of 8 (any 15 in a row).
    void expect_no_part(const char *text, const char *step)
    {
        std::string t = text ? text : "";
        for (const std::string &s : secrets)
            for (size_t i = 0; i + 8 <= s.size(); i += 8)
                EXPECT_EQ(t.find(s.substr(i, 8)), std::string::npos)
                    << "part of a secret in the last error after " << step << ": " << t;
    }

    void expect_error_clean(const char *channel, const char *step)
    {
        expect_hidden(lvsubfetch_last_error(), channel, step);
        expect_no_part(lvsubfetch_last_error(), step);
    }

    void expect_channels_clean(const char *step)
    {
        expect_error_clean("last_error", step);
        expect_hidden(lvsubfetch_fake_last_url(), "fake_last_url", step);
        expect_hidden(lvsubfetch_fake_last_body(), "fake_last_body", step);
        expect_hidden(lvsubfetch_fake_last_headers_json(), "fake_last_headers_json", step);
        expect_hidden(lvsubfetch_results_json(), "results_json", step);
    }

    // Offline directory of the round: the fixture with the round's login
    // answer, and one REST or SubDL step made to fail as chosen. The
    // refusals quote in plain text what the service was sent (only secrets
    // the library knows by then: the token once it has logged in).
    void prepare_round(const std::string &token, int failure)
    {
        std::string login = "{\"user\":{\"level\":\"Sub leecher\"},\"base_url\":\"api.opensubtitles.com\","
                            "\"token\":\"" + json_escaped(token) + "\",\"status\":200}";
        std::string search_refusal = "bad key " + keys[0] + " / " + repeated(keys[1], 40) + " for " +
                                     password + echoes(keys[0]) + echoes(keys[1]) +
                                     echoes(password);
        std::string download_refusal = "token " + token + " of " + password + " with " + keys[0] +
                                       echoes(token) + echoes(password);
        ASSERT_TRUE(harden_offline::write_file(dir.path(), "rest_login.json", login.data(), login.size()));
        ASSERT_TRUE(harden_offline::write_file(dir.path(), "search_refusal.json", search_refusal.data(),
                                               search_refusal.size()));
        ASSERT_TRUE(harden_offline::write_file(dir.path(), "download_refusal.json", download_refusal.data(),
                                               download_refusal.size()));
        static const char *const k_failures[] = {
            "",
            "POST rest.test/api/v1/login - 200 !transport\n",
            "POST rest.test/api/v1/download - 403 download_refusal.json\n",
            // Both searches refused in one entry.
            ("GET rest.test/api/v1/subtitles - 401 search_refusal.json\n"
             "GET subdl.test/api/v1/subtitles - 500 search_refusal.json\n"),
        };
        std::string routes = std::string(k_failures[failure]) + harden_offline::k_routes;
        ASSERT_TRUE(harden_offline::write_file(dir.path(), "routes.txt", routes.data(), routes.size()));
    }

    TempDir dir;
    std::vector<std::string> secrets;
    std::vector<std::string> forms; // every spelling of every secret
    std::string keys[2];
    std::string password;
};

TEST_F(SecretsProperty, NoChannelShowsAKeyPasswordOrToken)
{
    std::mt19937 rng(20261222);
    int downloads = 0, quoted = 0;
    for (int round = 0; round < k_rounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        lvsubfetch_shutdown();
        keys[0] = random_secret(rng, false, 256);
        keys[1] = random_secret(rng, false, 40);
        password = random_secret(rng, true, 64);
        std::string token = random_secret(rng, true, k_longest_token);
        set_secrets({keys[0], keys[1], password, token});
        prepare_round(token, static_cast<int>(rng() % 4));

        ASSERT_EQ(lvsubfetch_set_fake_http(dir.path().c_str()), 0);
        ASSERT_EQ(harden_offline::install_hosts(), 0);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, keys[0].c_str()), 0) << keys[0];
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, keys[1].c_str()), 0) << keys[1];
        ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "user7", password.c_str()), 0);

        // One provider at a time, so that its request is the recorded one.
        lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"lang\":\"en\",\"providers\":16}");
        expect_channels_clean("REST search");
        lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"lang\":\"en\",\"providers\":64}");
        expect_channels_clean("SubDL search");
        lvsubfetch_search_ex(harden_offline::k_search_all);
        expect_channels_clean("search of every provider");
        for (int i = 0; i < lvsubfetch_result_count(); i++) {
            lvsubfetch_download(i);
            downloads++;
            expect_channels_clean(("download of result " + std::to_string(i)).c_str());
        }
        std::string headers = "{\"Authorization\":\"Bearer " + json_escaped(token) + "\",\"X-Api-Key\":\"" +
                              json_escaped(keys[1]) + "\"}";
        char out[512];
        lvsubfetch_hash_http_url("https://video.test/v.mkv", headers.c_str(), 3, out, sizeof out);
        expect_channels_clean("remote hash with secret headers");
        expect_hidden(out, "hash_http_url output", "remote hash with secret headers");

        // Fresh REST results, then the same requests through a backend that
        // quotes each of them in its error text.
        lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":16}");
        quoting_backend backend;
        backend.token = token;
        tavrin_http table = {sizeof(tavrin_http), 1, &backend, quote_request, free_text, 0};
        ASSERT_EQ(lvsubfetch_set_http_backend(&table), 0);
        for (int i = 0; i < lvsubfetch_result_count(); i++) {
            EXPECT_NE(lvsubfetch_download(i), 0);
            expect_error_clean("backend error", "REST download");
            quoted++;
        }
        for (const char *request : {"{\"imdb_id\":\"tt0111161\",\"providers\":16}",
                                    "{\"imdb_id\":\"tt0111161\",\"providers\":64}"}) {
            EXPECT_EQ(lvsubfetch_search_ex(request), LVSF_ERR_TRANSPORT);
            expect_error_clean("backend error", request);
        }
        std::string key_headers = "[\"X-Api-Key: " + json_escaped(keys[1]) + "\",\"Cookie: k=" +
                                  json_escaped(keys[0]) + "\"]";
        EXPECT_EQ(lvsubfetch_hash_http_url("https://video.test/v.mkv", key_headers.c_str(), 3, out,
                                           sizeof out),
                  LVSF_ERR_TRANSPORT);
        expect_error_clean("backend error", "remote hash");
        EXPECT_GT(backend.requests, 0);
        if (HasFailure())
            break;
    }
    EXPECT_GT(downloads, k_rounds);
    EXPECT_GT(quoted, k_rounds / 2);
}

// A login refused with an HTML page that echoes the password with character
// references, and a refusal that echoes one key with "&#x2F;" for "/" and
// the REST key whole after it was set in pieces, as a settings field sets
// it while the user types.
TEST_F(SecretsProperty, ErrorPagesAndKeysSetInPiecesShowNoSecret)
{
    password = "Tom&Jerry <3 'x\"y";
    keys[0] = "k3a7b9c2d4e6f8g0h1j5m7nq";
    keys[1] = "sub/dl/key/0123";
    const std::string page =
        "<html><body><p>No login for Tom&amp;Jerry &lt;3 &#x27;x&quot;y</p></body></html>";
    const std::string refusal =
        "{\"error\":\"keys sub&#x2F;dl&#x2F;key&#x2F;0123 and " + keys[0] + " refused\"}";
    const std::string routes = std::string("POST rest.test/api/v1/login - 500 login_page.html\n"
                                           "GET subdl.test/api/v1/subtitles - 403 refusal.json\n") +
                               harden_offline::k_routes;
    ASSERT_TRUE(harden_offline::write_file(dir.path(), "login_page.html", page.data(), page.size()));
    ASSERT_TRUE(harden_offline::write_file(dir.path(), "refusal.json", refusal.data(), refusal.size()));
    ASSERT_TRUE(harden_offline::write_file(dir.path(), "routes.txt", routes.data(), routes.size()));
    ASSERT_EQ(lvsubfetch_set_fake_http(dir.path().c_str()), 0);
    ASSERT_EQ(harden_offline::install_hosts(), 0);
    for (size_t typed = 1; typed <= keys[0].size(); typed++)
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, keys[0].substr(0, typed).c_str()), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, keys[1].c_str()), 0);
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "user7", password.c_str()), 0);
    set_secrets({keys[0], keys[1], password});

    EXPECT_EQ(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":64}"), LVSF_ERR_RESTRICTED);
    EXPECT_NE(std::strstr(lvsubfetch_last_error(), "keys *** and *** refused"), nullptr)
        << lvsubfetch_last_error();
    expect_error_clean("last_error", "SubDL search refused");
    ASSERT_EQ(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":16}"), 0);
    EXPECT_EQ(lvsubfetch_download(0), LVSF_ERR_HTTP);
    EXPECT_NE(std::strstr(lvsubfetch_last_error(), "No login for ***</p>"), nullptr)
        << lvsubfetch_last_error();
    expect_error_clean("last_error", "REST login refused");
}

// The keys set at start-up, the password and the session's token stay
// masked through many session resets: expired tokens, new base URLs, new
// backends and new logins, each with a new token.
TEST_F(SecretsProperty, SessionResetsKeepLiveSecretsMasked)
{
    std::mt19937 rng(20261225);
    keys[0] = random_secret(rng, false, 64);
    keys[1] = random_secret(rng, false, 64);
    password = random_secret(rng, true, 40);
    prepare_round("offline-token", 0);
    ASSERT_EQ(lvsubfetch_set_fake_http(dir.path().c_str()), 0);
    ASSERT_EQ(harden_offline::install_hosts(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, keys[0].c_str()), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, keys[1].c_str()), 0);
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "user7", password.c_str()), 0);
    ASSERT_EQ(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":16}"), 0);
    const std::string host = lvsubfetch_host(LVSF_P_OSDB_REST);

    quoting_backend backend;
    tavrin_http table = {sizeof(tavrin_http), 1, &backend, quote_request, free_text, 0};
    ASSERT_EQ(lvsubfetch_set_http_backend(&table), 0);
    for (int reset = 0; reset < 24; reset++) {
        SCOPED_TRACE("reset " + std::to_string(reset));
        backend.token = random_secret(rng, true, k_longest_token);
        switch (reset % 4) {
        case 0:
            ASSERT_EQ(lvsubfetch_set_host(LVSF_P_OSDB_REST, host.c_str()), 0);
            break;
        case 1:
            ASSERT_EQ(lvsubfetch_set_http_backend(&table), 0);
            break;
        case 2:
            password = random_secret(rng, true, 40);
            ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "user7", password.c_str()), 0);
            break;
        default:
            backend.expire = true; // the token of the last login is refused
            break;
        }
        set_secrets({keys[0], keys[1], password, backend.token});
        EXPECT_EQ(lvsubfetch_download(0), LVSF_ERR_TRANSPORT) << lvsubfetch_last_error();
        expect_error_clean("backend error", "REST download");
        if (HasFailure())
            break;
    }
    EXPECT_EQ(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":64}"), LVSF_ERR_TRANSPORT);
    expect_error_clean("backend error", "SubDL search");
}

// A service's own error text quoting the key, read into the message while
// the provider's row runs on a thread of the search (SubDL's status-false
// answer: the message is built from the answer, not from an excerpt of it).
TEST(SecretsInRows, AnErrorTextQuotingTheKeyIsMasked)
{
    lvsubfetch_shutdown();
    const std::string key = "sub-dl-Key-8841";
    lvsf_test::RecordingHttp http;
    http.set_table(sizeof(tavrin_http), TAVRIN_HTTP_CAP_CONCURRENT);
    http.answer("GET", "api.subdl.com", 200,
                R"({"status":false,"error":"api key )" + key + R"( is not valid"})");
    http.answer("GET", "strem.io", 200, R"({"subtitles":[]})");
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, key.c_str()), 0);
    // SubDL reports "nothing found" this way, the last of the two asked.
    EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt0111161","providers":96})"), LVSF_ERR_NOT_FOUND);
    EXPECT_STREQ(lvsubfetch_last_error(), "subdl: api key *** is not valid");
    lvsubfetch_shutdown();
}

// A refusal's own words, which the provider's message shows in place of the
// body, quoting the key with a JSON escape.
TEST(SecretsInRows, ARefusalsWordsQuotingTheKeyAreMasked)
{
    lvsubfetch_shutdown();
    lvsf_test::RecordingHttp http;
    http.set_table(sizeof(tavrin_http), TAVRIN_HTTP_CAP_CONCURRENT);
    http.answer("GET", "api.opensubtitles.com", 403, R"({"message":"key \u0072est-Key-5512 refused"})");
    http.answer("GET", "strem.io", 200, R"({"subtitles":[]})");
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-Key-5512"), 0);
    EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt0111161","providers":48})"), LVSF_ERR_RESTRICTED);
    EXPECT_STREQ(lvsubfetch_provider_message(LVSF_P_OSDB_REST), "osdb-rest: HTTP 403: key *** refused");
    EXPECT_EQ(std::strstr(lvsubfetch_last_error(), "est-Key-5512"), nullptr) << lvsubfetch_last_error();
    lvsubfetch_shutdown();
}

} // namespace
