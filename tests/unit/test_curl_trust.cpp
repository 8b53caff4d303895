// The libcurl backend's certificate checks with the CA store it loads once
// per pool: inside a private network whose system CA bundle also trusts a
// test root, a certificate of that root for the right name is taken, and a
// wrong name, an expired one, one from an intermediate of another root and
// a self-signed one are refused, in a fresh pool (the store loaded while the
// connection is set up) and again once the store is loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "http_server.h"
#include "private_network.h"
#include "tavrin/tavrin_http_curl.h"
#include "temp_dir.h"

using lvsf_test::HttpServer;

namespace {

struct trust_case {
    const char *cert;        // make_certs.py NAME:KIND[:HOST]
    const char *host;        // the URL's host
    bool taken;
};

const trust_case k_cases[] = {
    {"good:good:good.test", "good.test", true},
    {"wrong-name:good:other.test", "wrong-name.test", false},
    {"expired:expired:expired.test", "expired.test", false},
    {"intermediate:intermediate:intermediate.test", "intermediate.test", false},
    {"self-signed:self-signed:self-signed.test", "self-signed.test", false},
};

int ignore_header(void *, const char *, const char *)
{
    return 0;
}

int ignore_body(void *, const void *, size_t)
{
    return 0;
}

class CurlTrust : public ::testing::Test {
protected:
    // Once per process, as the private network and its CA bundle (with this
    // root) are entered once: a repeated run keeps the first certificates.
    static void SetUpTestSuite()
    {
        if (certs_)
            return;
        static lvsf_test::TempDir certs;
        certs_ = &certs;
        std::string cert_args, hosts = "127.0.0.1";
        for (const auto &c : k_cases) {
            cert_args += std::string(cert_args.empty() ? "" : " ") + c.cert;
            hosts += std::string(" ") + c.host;
        }
        network_ = lvsf_test::enter_private_network_with_certs(certs_->path(), cert_args, hosts + "\n");
    }

    void SetUp() override
    {
        if (!network_.empty())
            GTEST_SKIP() << "no private network: " << network_;
    }
    void TearDown() override { tavrin_http_curl_release(); }

    // rc of a GET of https://host:port/status/200, and its error text.
    static int get(const std::string &host, int port, std::string &err)
    {
        std::string url = "https://" + host + ":" + std::to_string(port) + "/status/200";
        tavrin_http_req r{};
        r.struct_size = sizeof r;
        r.method = "GET";
        r.url = url.c_str();
        r.timeout_ms = 15000;
        r.connect_timeout_ms = 5000;
        r.on_header = ignore_header;
        r.on_body = ignore_body;
        const tavrin_http *http = tavrin_http_curl();
        int64_t status = 0;
        char *text = nullptr;
        int rc = http->request(http->ctx, &r, &status, &text);
        err = text ? text : "";
        if (text)
            http->free_buf(http->ctx, text);
        return rc == 0 && status == 200 ? 0 : -1;
    }

    static std::string network_;
    static lvsf_test::TempDir *certs_;
};

std::string CurlTrust::network_;
lvsf_test::TempDir *CurlTrust::certs_;

TEST_F(CurlTrust, OnlyTheTrustedRootForTheRightNameIsTaken)
{
    for (const auto &c : k_cases) {
        std::string name = c.cert;
        HttpServer https("", 60, certs_->path() + "/" + name.substr(0, name.find(':')));
        tavrin_http_curl_release();
        for (const char *pool : {"fresh pool", "store loaded"}) {
            std::string err;
            int rc = get(c.host, https.port(), err);
            if (c.taken) {
                EXPECT_EQ(rc, 0) << c.host << ", " << pool << ": " << err;
            } else {
                EXPECT_EQ(rc, -1) << c.host << ", " << pool;
                EXPECT_NE(err.find("certificate"), std::string::npos) << c.host << ", " << pool << ": " << err;
            }
        }
    }
}

} // namespace
