// The API key, the login password and the session token never show in any
// output: last error, offline recordings, results.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "providers/lvsf_rest.h"
#include "providers/lvsf_stremio.h"
#include "recording_http.h"
#include "secret_forms.h"

namespace {

using lvsf_test::FakeRoutes;
using lvsf_test::json_escaped;
using lvsf_test::percent_encoded;

const std::string k_key = "K3y/+&%\"=\xc3\xa9!";
const std::string k_pass = "p@ss w/rd\"\\&+%";
const std::string k_token = "tok/en+=%\"\\ x";

// Every form in which a secret could travel.
std::vector<std::string> forms()
{
    std::vector<std::string> out;
    for (const std::string &s : {k_key, k_pass, k_token})
        for (const std::string &f : {s, json_escaped(s), percent_encoded(s, false),
                                     percent_encoded(s, true), json_escaped(json_escaped(s))})
            out.push_back(f);
    return out;
}

// A plain-text server answer that echoes every secret, raw and encoded.
std::string echo()
{
    return "bad " + k_key + "|" + percent_encoded(k_pass, false) + "|" + k_token + "|" +
           percent_encoded(k_key, false) + "|" + k_pass + "|" + percent_encoded(k_token, false);
}

class RestSecrets : public ::testing::Test {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, k_key.c_str()), 0);
        ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", k_pass.c_str()), 0);
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Installs routes for one step: login, download link and file; a
    // refused step answers with refusal.
    void serve(const std::string &login_status, const std::string &link_status,
               const std::string &file_status, const std::string &refusal = echo())
    {
        routes = std::make_unique<FakeRoutes>();
        std::string token = "{\"token\":\"" + json_escaped(k_token) + "\",\"base_url\":\"api.example\"}";
        routes->add("POST", "/login", login_status, login_status == "200" ? token : refusal);
        if (link_status == "transport")
            routes->add("POST", "/download", "!transport", "");
        else
            routes->add("POST", "/download", link_status,
                        link_status == "200" ? "{\"link\":\"https://dl.example/f.srt\"}" : refusal);
        routes->add("GET", "dl.example/f.srt", file_status, file_status == "200" ? "1\r\nhi\r\n" : refusal);
        routes->add_service("GET", "/subtitles", "200", "rest-search-by-hash.json");
        ASSERT_EQ(routes->install(), 0);
    }

    // Fails the test for any secret form in any output.
    void scan(const std::string &step)
    {
        std::vector<std::pair<std::string, std::string>> outputs = {
            {"last error", lvsubfetch_last_error()},
            {"last url", lvsubfetch_fake_last_url()},
            {"last body", lvsubfetch_fake_last_body()},
            {"last headers", lvsubfetch_fake_last_headers_json()},
        };
        for (int i = 0; i < lvsubfetch_result_count(); i++) {
            for (const char *s : {lvsubfetch_result_filename(i), lvsubfetch_result_language(i),
                                  lvsubfetch_result_ext(i), lvsubfetch_result_id(i)})
                outputs.emplace_back("result", s);
            size_t len = 0;
            const unsigned char *data = lvsubfetch_data(i, &len);
            if (data)
                outputs.emplace_back("data", std::string(reinterpret_cast<const char *>(data), len));
        }
        for (const auto &[name, text] : outputs)
            for (const std::string &form : forms())
                EXPECT_EQ(text.find(form), std::string::npos)
                    << step << ": " << name << " shows " << form << " in " << text;
        seen += lvsubfetch_fake_last_body();
        seen += lvsubfetch_fake_last_headers_json();
    }

    std::unique_ptr<FakeRoutes> routes;
    std::string seen; // every recording scanned
};

TEST_F(RestSecrets, WholeCycle)
{
    serve("200", "200", "200");
    lvsf_reset_search();
    lvsf_query q{};
    q.hash_osdb = "8e245d9679d31e12";
    q.query = "the tide keeper";
    ASSERT_EQ(lvsf_rest_search(&q), 0);
    scan("search");
    ASSERT_EQ(lvsf_rest_download(lvsf_result_at(0)), 0) << lvsubfetch_last_error();
    EXPECT_EQ(lvsubfetch_fake_request_count(), 4);
    scan("download");

    // Stop after each request in turn, so that each is the recorded one.
    serve("401", "200", "200"); // login refused with an echo: the download goes on
    ASSERT_EQ(lvsf_rest_download(lvsf_result_at(1)), 0);
    scan("refused login");
    serve("502", "200", "200");
    EXPECT_EQ(lvsf_rest_download(lvsf_result_at(1)), LVSF_ERR_HTTP); // stops after the login
    EXPECT_EQ(lvsubfetch_fake_request_count(), 1);
    scan("login");
    serve("200", "transport", "200");
    EXPECT_EQ(lvsf_rest_download(lvsf_result_at(1)), LVSF_ERR_TRANSPORT);
    scan("link request");
    serve("200", "400", "200");
    EXPECT_EQ(lvsf_rest_download(lvsf_result_at(1)), LVSF_ERR_HTTP);
    EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest download: HTTP 400: bad ***|***|***|***|***|***");
    scan("link refused");
    serve("200", "200", "403");
    EXPECT_EQ(lvsf_rest_download(lvsf_result_at(2)), LVSF_ERR_RESTRICTED);
    scan("file refused");

    // The recordings did carry the redacted secrets.
    EXPECT_NE(seen.find("\"Api-Key\":\"***\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"Authorization\":\"***\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"password\":\"***\""), std::string::npos) << seen;
}

// A service that echoes a secret JSON-escaped, in any of the ways services
// escape, shows it masked.
TEST_F(RestSecrets, EchoesInEveryJsonSpelling)
{
    lvsf_query q{};
    q.query = "the tide keeper";
    for (const std::string &secret : {k_key, k_pass, k_token}) {
        for (const std::string &spelling : lvsf_test::json_spellings(secret)) {
            serve("200", "400", "200", "{\"message\":\"bad " + spelling + "\"}");
            lvsf_reset_search();
            ASSERT_EQ(lvsf_rest_search(&q), 0);
            EXPECT_EQ(lvsf_rest_download(lvsf_result_at(0)), LVSF_ERR_HTTP);
            EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest download: HTTP 400: {\"message\":\"bad ***\"}")
                << spelling;
        }
    }
}

// A token travels whole in its header line when it fits, and is refused
// at the login when it does not.
TEST_F(RestSecrets, TokensUpToTheLongestHeaderLine)
{
    const size_t longest = 2199 - std::strlen("Authorization: Bearer ");
    for (size_t len : {size_t{1000}, longest, longest + 1, longest + 7}) {
        const std::string token(len, 't');
        lvsf_test::RecordingHttp http;
        http.answer("POST", "/login", 200, "{\"token\":\"" + token + "\"}");
        http.answer("POST", "/download", 200, "{\"link\":\"https://dl.example/f.srt\"}");
        http.answer("GET", "dl.example", 200, "1\r\nhi\r\n");
        ASSERT_EQ(http.install(), 0);
        lvsf_reset_search();
        lvsf_result *r = lvsf_add_result(LVSF_P_OSDB_REST);
        r->id = strdup("7");
        int rc = lvsf_rest_download(r);
        if (len <= longest) {
            EXPECT_EQ(rc, 0) << len << " " << lvsubfetch_last_error();
            ASSERT_EQ(http.log().size(), 3u);
            EXPECT_EQ(http.log()[1].header("Authorization"), "Bearer " + token) << len;
        } else {
            EXPECT_EQ(rc, LVSF_ERR_PARSE) << len;
            EXPECT_STREQ(lvsubfetch_last_error(),
                         "osdb-rest: login returned a token that cannot travel in a header");
            EXPECT_EQ(http.log().size(), 1u);
        }
    }
}

} // namespace
