// The built-in backend's pool across a player's searches, counted by the
// server: inside a private network where every service host name is an HTTPS
// loopback server (the services' answer shapes, a certificate of a root the
// system store trusts there), a first search with every provider at once
// keeps XML-RPC's LogIn and SearchSubtitles on one connection, and the next
// search, at once or one after another, opens no connection and makes no
// handshake.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "fixtures.h"
#include "http_server.h"
#include "lvsubfetch.h"
#include "private_network.h"

using lvsf_test::HttpServer;

namespace {

const char *const k_service_hosts[] = {
    "opensubtitles-v3.strem.io", "subs5.strem.io",        "api.opensubtitles.com",
    "www.opensubtitles.com",     "api.subdl.com",         "dl.subdl.com",
    "www.shooter.cn",            "api.opensubtitles.org", "subtitles.lumenoplayer.com",
};
// The server's counters and log, asked under a name of their own.
const char k_counters_host[] = "counters.test";

int keep_header(void *, const char *, const char *)
{
    return 0;
}

int keep_body(void *user, const void *data, size_t len)
{
    static_cast<std::string *>(user)->append(static_cast<const char *>(data), len);
    return 0;
}

// What the server counted over the service hosts since the last clear.
struct counted {
    int connections = 0, handshakes = 0, requests = 0;
};

class KeptConnections : public ::testing::Test {
protected:
    // Once per process, as the private network and its CA bundle (with this
    // root) are entered once: a repeated run keeps the first certificates.
    static void SetUpTestSuite()
    {
        if (certs_)
            return;
        static lvsf_test::TempDir certs;
        certs_ = &certs;
        std::string hosts;
        for (const char *h : k_service_hosts)
            hosts += std::string(hosts.empty() ? "" : ",") + h;
        hosts += std::string(",") + k_counters_host;
        std::string names = "127.0.0.1";
        for (const char *h : k_service_hosts)
            names += std::string(" ") + h;
        network_ = lvsf_test::enter_private_network_with_certs(certs_->path(), "services:good:" + hosts,
                                                               names + " " + k_counters_host + "\n");
    }

    void SetUp() override
    {
        if (!network_.empty())
            GTEST_SKIP() << "no private network: " << network_;
        server = std::make_unique<HttpServer>("", 60, certs_->path() + "/services",
                                              std::vector<std::string>{"--routes", lvsf_test::demo_dir(), "--bind",
                                                                       "0.0.0.0", "--port", "443"});
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // A library with nothing kept, on the built-in backend.
    static void fresh_library()
    {
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key"), LVSF_OK);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key"), LVSF_OK);
    }

    // The body of a GET of https://counters.test/PATH through the built-in backend.
    static std::string server_says(const std::string &path)
    {
        std::string url = std::string("https://") + k_counters_host + path, body;
        tavrin_http_req r{};
        r.struct_size = sizeof r;
        r.method = "GET";
        r.url = url.c_str();
        r.on_header = keep_header;
        r.on_body = keep_body;
        r.user = &body;
        const tavrin_http *http = lvsubfetch_builtin_http();
        int64_t status = 0;
        char *err = nullptr;
        EXPECT_EQ(http->request(http->ctx, &r, &status, &err), 0) << (err ? err : "");
        if (err)
            http->free_buf(http->ctx, err);
        return body;
    }

    static counted take_counts()
    {
        rapidjson::Document doc;
        doc.Parse(server_says("/_stats?clear=1").c_str());
        counted c;
        if (!doc.IsObject())
            return c;
        for (const auto &host : doc.GetObject()) {
            if (std::strcmp(host.name.GetString(), k_counters_host) == 0)
                continue;
            c.connections += host.value["connections"].GetInt();
            c.handshakes += host.value["tls_full"].GetInt() + host.value["tls_resumed"].GetInt();
            c.requests += host.value["requests"].GetInt();
        }
        return c;
    }

    // The connections that carried XML-RPC calls since the last clear.
    static std::set<int> xmlrpc_connections()
    {
        rapidjson::Document doc;
        doc.Parse(server_says("/_log?clear=1").c_str());
        std::set<int> seen;
        if (!doc.IsArray())
            return seen;
        for (const auto &request : doc.GetArray()) {
            for (const auto &h : request["headers"].GetArray())
                if (strcasecmp(h[0].GetString(), "Host") == 0 &&
                    std::strcmp(h[1].GetString(), "api.opensubtitles.org") == 0)
                    seen.insert(request["connection"].GetInt());
        }
        return seen;
    }

    static std::string network_;
    static lvsf_test::TempDir *certs_;
    std::unique_ptr<HttpServer> server;
};

std::string KeptConnections::network_;
lvsf_test::TempDir *KeptConnections::certs_;

TEST_F(KeptConnections, WarmSearchOpensNoConnection)
{
    const struct {
        const char *name;
        std::string warm_request;
    } cases[] = {
        {"at once", lvsf_test::demo_request("en,pt-br")},
        {"one after another", lvsf_test::demo_request("en,pt-br", R"(,"concurrent":false)")},
    };
    // Several first searches: the pool's bound decided at random which
    // connection it closed.
    for (int round = 0; round < 3; round++) {
        for (const auto &c : cases) {
            fresh_library();
            take_counts();
            xmlrpc_connections();
            ASSERT_EQ(lvsubfetch_search_ex(lvsf_test::demo_request("en,pt-br").c_str()), LVSF_OK)
                << lvsubfetch_last_error();
            int found = lvsubfetch_result_count();
            counted first = take_counts();
            EXPECT_EQ(xmlrpc_connections().size(), 1u) << "LogIn and SearchSubtitles apart, round " << round;
            ASSERT_EQ(lvsubfetch_search_ex(c.warm_request.c_str()), LVSF_OK) << lvsubfetch_last_error();
            EXPECT_EQ(lvsubfetch_result_count(), found);
            counted warm = take_counts();
            EXPECT_GT(first.connections, 4) << c.name;
            EXPECT_GT(warm.requests, 4) << c.name;
            EXPECT_EQ(warm.connections, 0) << c.name << ", round " << round;
            EXPECT_EQ(warm.handshakes, 0) << c.name << ", round " << round;
        }
    }
}

} // namespace
