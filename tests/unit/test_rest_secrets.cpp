// The API key, the login password and the session token never show in any
// output: last error, offline recordings, results.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "lvsf_core.h"
#include "lvsf_rest.h"
#include "lvsf_stremio.h"
#include "lvsubfetch.h"
#include "offline_routes.h"

namespace {

using lvsf_test::FakeRoutes;

const std::string k_key = "K3y/+&%\"=\xc3\xa9!";
const std::string k_pass = "p@ss w/rd\"\\&+%";
const std::string k_token = "tok/en+=%\"\\ x";

std::string json_escaped(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string percent_encoded(const std::string &s, bool plus_for_space)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else if (c == ' ' && plus_for_space)
            out += '+';
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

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

    // Installs routes for one step: login, download link and file.
    void serve(const std::string &login_status, const std::string &link_status,
               const std::string &file_status)
    {
        routes = std::make_unique<FakeRoutes>();
        std::string token = "{\"token\":\"" + json_escaped(k_token) + "\",\"base_url\":\"api.example\"}";
        routes->add("POST", "/login", login_status, login_status == "200" ? token : echo());
        if (link_status == "transport")
            routes->add("POST", "/download", "!transport", "");
        else
            routes->add("POST", "/download", link_status,
                        link_status == "200" ? "{\"link\":\"https://dl.example/f.srt\"}" : echo());
        routes->add("GET", "dl.example/f.srt", file_status, file_status == "200" ? "1\r\nhi\r\n" : echo());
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

} // namespace
