// A shell that sets its own locale (setlocale(LC_ALL, "") in Germany or in
// Turkey) gets the same searches, requests and results JSON as under the C
// locale: numbers read with a decimal point, ASCII case mapping.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "fixtures.h"
#include "locales.h"
#include "lvsubfetch.h"

using lvsf_test::text_of;

namespace {

const std::string k_dir = lvsf_test::demo_dir();

// The offline search over all six subtitle providers, with language codes in
// capitals (the Turkish locale lowers a capital I to a dotless one).
const std::string k_request = lvsf_test::demo_request("EN,PT-BR,IT");

// What a shell sees of the search and of its first download.
std::string session()
{
    std::string seen;
    lvsubfetch_shutdown();
    EXPECT_EQ(lvsubfetch_set_fake_http(k_dir.c_str()), 0) << lvsubfetch_last_error();
    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key");
    lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key");
    lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "demo-user", "demo pass!");
    seen += "lang_to_osdb " + text_of(lvsubfetch_lang_to_osdb("EN,IT,TR,PT-BR,ID")) + "\n";
    seen += "lang_to_rest " + text_of(lvsubfetch_lang_to_rest("EN,IT,TR,PT-BR,ID")) + "\n";
    int rc = lvsubfetch_search_ex(k_request.c_str());
    seen += "search " + std::to_string(rc) + " " + text_of(lvsubfetch_last_error()) + "\n";
    seen += "requests " + std::to_string(lvsubfetch_fake_request_count()) + "\n";
    seen += "last " + text_of(lvsubfetch_fake_last_url()) + "\n" + text_of(lvsubfetch_fake_last_body()) + "\n";
    seen += "results " + text_of(lvsubfetch_results_json()) + "\n";
    for (int i = 0; i < lvsubfetch_result_count(); i++)
        seen += std::to_string(i) + " rating " + std::to_string(lvsubfetch_result_rating_permille(i)) + "\n";
    rc = lvsubfetch_download(0);
    seen += "download " + std::to_string(rc) + " " + text_of(lvsubfetch_fake_last_url()) + "\n" +
            text_of(lvsubfetch_fake_last_body()) + "\n";
    lvsubfetch_shutdown();
    return seen;
}

TEST(Locales, SameSearchAndResultsAsTheCLocale)
{
    ASSERT_TRUE(lvsf_test::use_locale("C"));
    const std::string reference = session();
    // The XML-RPC answer rates a file "7.5": a decimal-comma reading gives 700.
    ASSERT_NE(reference.find("\"rating_permille\":750"), std::string::npos) << reference;
    ASSERT_NE(reference.find("search 0 \n"), std::string::npos) << reference;
    for (const char *name : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
        ASSERT_TRUE(lvsf_test::use_locale(name)) << name;
        EXPECT_EQ(session(), reference) << name;
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace
