// lvsubfetch_search and lvsubfetch_download: argument checks, provider choice
// and order, folding of the providers' outcomes, and the download dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/lvsf_results.h"
#include "fixtures.h"
#include "lvsubfetch.h"
#include "recording_http.h"

using lvsf_test::RecordingHttp;
using lvsf_test::service_answer;

namespace {

// Drives the older search and download calls against a recording transport that returns prepared
// answers and logs each request. A search fills the library's result table, provider statuses and
// last error, and the tests compare these with the requests sent and their order. Downloads then
// work on rows of that table by index, so they depend on the search before them. A transport has
// to be installed before a call can reach a provider, and the tests clear the log between calls to
// see one call's requests alone.
const char k_hash_shooter[] = "a1;b2;c3;d4";
const char k_hash_osdb[] = "5b8f8f4e41ccb21e";
const char k_name[] = "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv";
// The messages are compared whole because the code alone does not tell which check stopped a call:
// a bad mask, missing identifiers and an unusable combination all return 6.
const char k_mask_msg[] = "search: providers must be a mask of SHOOTER|OSDB|SUBHUB|OSDB_REST "
                          "(IMDb/Stremio/subdl: search_ex; lyrics: search_by_title)";
const char k_need_msg[] = "search: need at least one of hash_shooter, hash_osdb, filename";
const char k_none_msg[] = "search: no requested provider can use the given identifiers";
const char k_no_io_msg[] = "no transport installed (lvsubfetch_set_http_backend / lvsubfetch_set_io)";

// The smallest useful hub answer: an array with one selection, which becomes one result row.
const char k_hub_one[] =
    R"([{"selection":{"id":"hub-1","fileName":"The.Tide.Keeper.srt","language":"eng","downloadCount":5}}])";
// "hub subtitle\n" in base64.
const char k_hub_file[] = R"([{"base64String":"aHViIHN1YnRpdGxlCg==","extension":"srt"}])";

// Resets the library around each test, since results, keys and the transport outlive a single
// call. TearDown runs before the members are destroyed, so the shutdown happens while http still
// exists.
class LegacySearch : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Every provider answers with results in its service's shape.
    void answer_all()
    {
        // Several services use one address for different steps. Shooter's file request is told
        // apart by its method and "?fetch=", the hub's search and download by GET and POST, and
        // the XML-RPC calls, which share one path, by the method name given last.
        http.answer("POST", "shooter.cn/api/subapi.php", 200, service_answer("shooter-search.json"));
        http.answer("GET", "shooter.cn/api/subapi.php?fetch=", 200, "shooter subtitle\n");
        http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-login.xml"), "LogIn");
        http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-search.xml"), "SearchSubtitles");
        http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-download.xml"), "DownloadSubtitles");
        http.answer("GET", "/api/hub?method=", 200, k_hub_one);
        http.answer("POST", "/api/hub", 200, k_hub_file);
        http.answer("GET", "api.opensubtitles.com/api/v1/subtitles", 200,
                    service_answer("rest-search-by-hash.json"));
        http.answer("POST", "api.opensubtitles.com/api/v1/download", 200, service_answer("rest-download.json"));
        http.answer("GET", "www.opensubtitles.com/download/", 200, service_answer("rest-subtitle-file.srt"));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(http.install(), 0);
    }
    static std::string err() { return lvsubfetch_last_error(); }
    static std::string data(int index)
    {
        size_t len = 0;
        // A row without data gives a null pointer, which becomes an empty string here. The length
        // comes from the library, so bytes after a NUL are kept.
        const unsigned char *p = lvsubfetch_data(index, &len);
        return p ? std::string(reinterpret_cast<const char *>(p), len) : std::string();
    }

    RecordingHttp http;
};

// The order is mask, identifiers, transport, and last whether a requested provider can use what
// was given. Rows that break two rules at once prove it: mask 256 without a transport still
// reports the mask, and a lone size without a transport reports the missing identifiers.
TEST_F(LegacySearch, ChecksRunInOrderAndSendNothing)
{
    struct {
        const char *hs, *ho;
        long long size;
        const char *name;
        int providers;
        // False removes the transport just before the checked call, after the preparing search has
        // used it.
        bool transport;
        int code;
        const char *msg;
    } cases[] = {
        // The mask comes first: even without identifiers or transport.
        {k_hash_shooter, nullptr, 0, nullptr, LVSF_P_NETEASE, true, 6, k_mask_msg},
        {k_hash_shooter, nullptr, 0, nullptr, LVSF_P_STREMIO_OSDB, true, 6, k_mask_msg},
        {k_hash_shooter, nullptr, 0, nullptr, LVSF_P_SUBDL, true, 6, k_mask_msg},
        {k_hash_shooter, nullptr, 0, nullptr, LVSF_P_SHOOTER | LVSF_P_CLOUD, true, 6, k_mask_msg},
        {nullptr, nullptr, 0, nullptr, 256, false, 6, k_mask_msg},
        // Then the identifiers: a size alone or empty strings do not count.
        {nullptr, nullptr, 1000, nullptr, 0, true, 6, k_need_msg},
        {"", "", 1000, "", 0, true, 6, k_need_msg},
        {nullptr, nullptr, 1000, nullptr, 0, false, 6, k_need_msg},
        // Then the transport.
        {k_hash_shooter, nullptr, 0, nullptr, 0, false, 7, k_no_io_msg},
        {nullptr, k_hash_osdb, 0, nullptr, LVSF_P_OSDB, false, 7, k_no_io_msg},
        // Then whether a requested provider can use what is given.
        {nullptr, k_hash_osdb, 0, nullptr, LVSF_P_OSDB, true, 6, k_none_msg},
        {nullptr, k_hash_osdb, 0, nullptr, LVSF_P_OSDB_REST, true, 6, k_none_msg},
        {nullptr, nullptr, 0, k_name, LVSF_P_SHOOTER, true, 6, k_none_msg},
        {k_hash_shooter, nullptr, 0, nullptr, LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST, true, 6,
         k_none_msg},
        {nullptr, k_hash_osdb, 700, nullptr, LVSF_P_SHOOTER | LVSF_P_SUBHUB, true, 6, k_none_msg},
        // Without a REST key the default (5) has no use for an OpenSubtitles hash.
        {nullptr, k_hash_osdb, 700, nullptr, 0, true, 6, k_none_msg},
    };
    answer_all();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg);
        ASSERT_EQ(http.install(), 0);
        // Leaves one result, a provider status and an HTTP code behind. Without them, the zeros
        // checked at the end of the loop would not show that a refused search also clears the
        // previous one.
        ASSERT_EQ(lvsubfetch_search(nullptr, nullptr, 0, k_name, nullptr, LVSF_P_SUBHUB), 0);
        ASSERT_EQ(lvsubfetch_result_count(), 1);
        if (!c.transport) {
            ASSERT_EQ(lvsubfetch_set_io(nullptr), 0);
        }
        // The preparing search was logged too and has to go before the log can be expected empty.
        http.clear_log();
        EXPECT_EQ(lvsubfetch_search(c.hs, c.ho, c.size, c.name, "en", c.providers), c.code);
        EXPECT_EQ(err(), c.msg);
        EXPECT_TRUE(http.log().empty());
        // The search reset ran first.
        EXPECT_EQ(lvsubfetch_result_count(), 0);
        EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_NOT_QUERIED);
        EXPECT_EQ(lvsubfetch_last_http_code(), 0);
    }
}

TEST_F(LegacySearch, DefaultMaskFollowsTheRestKey)
{
    answer_all();
    EXPECT_EQ(lvsubfetch_search(nullptr, nullptr, 0, k_name, "en", 0), 0);
    // Mask 0 stands for Shooter and the hub here, but Shooter needs its own hash and is skipped
    // when only a name is given.
    EXPECT_EQ(http.tags(), (std::vector<std::string>{"subhub"}));

    http.clear_log();
    EXPECT_EQ(lvsubfetch_search(k_hash_shooter, k_hash_osdb, 7033732714, k_name, "en", 0), 0);
    // XML-RPC is not part of the default, even though the hash, size and name given here would let
    // it search.
    EXPECT_EQ(http.tags(), (std::vector<std::string>{"shooter", "subhub"}));

    // Storing a REST key adds that provider to the default: the mask goes from 1 + 4 = 5 to 5 + 16
    // = 21. The name alone is enough for it to be asked.
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), 0);
    http.clear_log();
    EXPECT_EQ(lvsubfetch_search(nullptr, nullptr, 0, k_name, "en", 0), 0);
    EXPECT_EQ(http.tags(), (std::vector<std::string>{"subhub", "osdb-rest"}));

    http.clear_log();
    EXPECT_EQ(lvsubfetch_search(k_hash_shooter, k_hash_osdb, 7033732714, k_name, "en", 0), 0);
    EXPECT_EQ(http.tags(), (std::vector<std::string>{"shooter", "subhub", "osdb-rest"}));

    // An empty key clears it again.
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, ""), 0);
    http.clear_log();
    EXPECT_EQ(lvsubfetch_search(nullptr, nullptr, 0, k_name, "en", 0), 0);
    EXPECT_EQ(http.tags(), (std::vector<std::string>{"subhub"}));
}

TEST_F(LegacySearch, AllFourInTheirOrderWithTheirArguments)
{
    answer_all();
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), 0);
    // 1 + 2 + 4 + 16 = 23.
    const int all = LVSF_P_SHOOTER | LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST;
    ASSERT_EQ(lvsubfetch_search(k_hash_shooter, k_hash_osdb, 7033732714, k_name, "en", all), 0);
    // Has to be an ASSERT: the checks below index the log up to 4 and rely on this order, with the
    // XML-RPC login as entry 1 and its search as entry 2.
    ASSERT_EQ(http.tags(), (std::vector<std::string>{"shooter", "osdb LogIn", "osdb SearchSubtitles",
                                                "subhub", "osdb-rest"}));
    const auto &log = http.log();
    // The semicolons that separate the parts of the Shooter hash travel as %3B.
    EXPECT_EQ(log[0].body, "filehash=a1%3Bb2%3Bc3%3Bd4&format=json&lang=eng");
    EXPECT_NE(log[2].body.find("<name>moviehash</name><value><string>5b8f8f4e41ccb21e<"), std::string::npos);
    // The size goes out as a double because an XML-RPC integer has 32 bits, and 7033732714 is
    // above 2^32 = 4294967296.
    EXPECT_NE(log[2].body.find("<name>moviebytesize</name><value><double>7033732714<"), std::string::npos);
    // With a usable hash the name is left out of the XML-RPC search.
    EXPECT_EQ(log[2].body.find("<name>query</name>"), std::string::npos);
    // The hub always searches the name by full text, with file size 0.
    EXPECT_NE(log[3].url.find("?method=2&name=The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv&lang=eng"),
              std::string::npos);
    // REST gets the hash and the name; with a hash it sends no text query.
    EXPECT_NE(log[4].url.find("moviehash=5b8f8f4e41ccb21e"), std::string::npos);
    EXPECT_EQ(log[4].url.find("query="), std::string::npos);

    // 3 Shooter files, 2 XML-RPC entries, 1 hub selection, 3 REST files, unranked.
    ASSERT_EQ(lvsubfetch_result_count(), 9);
    // Rows stay grouped in the order in which the providers were asked: three of 1, two of 2, one
    // of 4 and three of 16. The download test relies on the same layout for its indexes.
    const int order[] = {1, 1, 1, 2, 2, 4, 16, 16, 16};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(lvsubfetch_result_provider(i), order[i]) << i;
    for (int p : {LVSF_P_SHOOTER, LVSF_P_OSDB, LVSF_P_SUBHUB, LVSF_P_OSDB_REST})
        EXPECT_EQ(lvsubfetch_provider_status(p), LVSF_ST_WORKING) << p;
}

TEST_F(LegacySearch, XmlRpcGetsTheNameWhenTheHashLacksASize)
{
    answer_all();
    // A hash with size 0 and a name: searched by the name.
    ASSERT_EQ(lvsubfetch_search(nullptr, k_hash_osdb, 0, k_name, nullptr, LVSF_P_OSDB), 0);
    ASSERT_EQ(http.tags(), (std::vector<std::string>{"osdb LogIn", "osdb SearchSubtitles"}));
    const std::string &body = http.log()[1].body;
    EXPECT_NE(body.find("<name>query</name><value><string>" + std::string(k_name) + "<"), std::string::npos);
    EXPECT_EQ(body.find("moviehash"), std::string::npos);

    // An empty hash is passed on as none even with a size.
    http.clear_log();
    ASSERT_EQ(lvsubfetch_search(nullptr, "", 500, k_name, nullptr, LVSF_P_OSDB), 0);
    // No second login: the session from the first search is reused, which is why the search is
    // entry 0 this time.
    ASSERT_EQ(http.tags(), (std::vector<std::string>{"osdb SearchSubtitles"}));
    EXPECT_EQ(http.log()[0].body.find("moviehash"), std::string::npos);
}

// The providers run in the order Shooter, XML-RPC, hub, and the search returns the first failure
// that is more than "nothing found". In the first row the HTTP error 500 therefore wins over the
// refused login behind it; in the last row the first two find nothing, and the hub's parse error
// is what remains.
TEST_F(LegacySearch, FirstRealFailureWinsWhenNothingIsFound)
{
    struct {
        const char *what;
        int shooter; // HTTP status, 0 for a transport failure, 1 for "nothing found"
        const char *login;
        // The body of the hub's answer. "[]" is an empty result, while "{}" is valid JSON of the
        // wrong shape and counts as a parse failure.
        const char *hub;
        int code;
    } cases[] = {
        // Shooter 2, XML-RPC 9 (login refused): the first counts.
        {"http then restricted", 500, "xmlrpc-search-401.xml", "[]", LVSF_ERR_HTTP},
        // Shooter 5 counts as nothing: the XML-RPC refusal is the first failure.
        {"empty then restricted", 404, "xmlrpc-search-401.xml", "[]", LVSF_ERR_RESTRICTED},
        {"transport first", 0, "xmlrpc-search-401.xml", "null", LVSF_ERR_TRANSPORT},
        {"only a late failure", 1, "xmlrpc-login.xml", "{}", LVSF_ERR_PARSE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a recorder of its own, so neither its answers nor its log carry over from
        // the row before.
        RecordingHttp h;
        if (c.shooter == 0)
            h.fail("POST", "shooter.cn");
        else if (c.shooter == 1)
            h.answer("POST", "shooter.cn", 200, service_answer("shooter-not-found.bin"));
        else
            h.answer("POST", "shooter.cn", c.shooter, "busy");
        h.answer("POST", "/xml-rpc", 200, service_answer(c.login), "LogIn");
        h.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-search-nothing.xml"), "SearchSubtitles");
        h.answer("GET", "/api/hub", 200, c.hub);
        ASSERT_EQ(h.install(), 0);
        const int mask = LVSF_P_SHOOTER | LVSF_P_OSDB | LVSF_P_SUBHUB;
        // Hash, size and name are all given so that each of the three providers qualifies; a
        // skipped one could not contribute its failure.
        EXPECT_EQ(lvsubfetch_search(k_hash_shooter, k_hash_osdb, 100, k_name, nullptr, mask), c.code);
        EXPECT_EQ(lvsubfetch_result_count(), 0);
        // Every qualifying provider was asked, whatever the earlier ones returned.
        EXPECT_EQ(h.urls("/api/hub").size(), 1u);
    }
}

TEST_F(LegacySearch, EmptyAnswersGiveNotFound)
{
    http.answer("POST", "shooter.cn", 200, service_answer("shooter-not-found.bin"));
    http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-login.xml"), "LogIn");
    http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-search-nothing.xml"), "SearchSubtitles");
    http.answer("GET", "/api/hub", 200, "[]");
    http.answer("GET", "api.opensubtitles.com", 200, service_answer("rest-search-empty.json"));
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), 0);
    // Mask 23 asks all four providers. None of them fails, so the outcome is "not found" and not
    // one of the failure codes.
    EXPECT_EQ(lvsubfetch_search(k_hash_shooter, k_hash_osdb, 100, k_name, nullptr, 23), LVSF_ERR_NOT_FOUND);
    // Shooter's English search falls back to Chinese.
    EXPECT_EQ(http.tags(), (std::vector<std::string>{"shooter", "shooter", "osdb LogIn", "osdb SearchSubtitles",
                                                "subhub", "osdb-rest"}));
    for (int p : {LVSF_P_SHOOTER, LVSF_P_OSDB, LVSF_P_SUBHUB, LVSF_P_OSDB_REST})
        EXPECT_EQ(lvsubfetch_provider_status(p), LVSF_ST_EMPTY) << p;
    // The last provider's own message stays.
    EXPECT_EQ(err(), "osdb-rest: no subtitles for this query");
}

// Shooter is down before the hub answers and REST fails after it, so a failure on either side of
// the one good answer must not turn the search into an error.
TEST_F(LegacySearch, AnyResultMakesTheSearchSucceed)
{
    http.answer("POST", "shooter.cn", 503, "down for maintenance");
    http.answer("GET", "/api/hub", 200, k_hub_one);
    http.fail("GET", "api.opensubtitles.com");
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), 0);
    // Mask 0 with a REST key selects Shooter, the hub and REST.
    EXPECT_EQ(lvsubfetch_search(k_hash_shooter, nullptr, 0, k_name, nullptr, 0), 0);
    EXPECT_EQ(lvsubfetch_result_count(), 1);
    // An HTTP 503 and a failed transport end in the same status.
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SHOOTER), LVSF_ST_DOWN);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_OSDB_REST), LVSF_ST_DOWN);
    // The failures' messages are not cleared by the success.
    EXPECT_EQ(err().rfind("transport: ", 0), 0u) << err();
}

TEST_F(LegacySearch, IncompleteLastRecordIsDropped)
{
    http.answer("GET", "/api/hub", 200, "[]");
    // A record left half-filled while the hub was asked (as after a failed copy).
    http.on_hit("/api/hub", [] { lvsf_add_result(LVSF_P_SUBHUB)->id = strdup("half"); });
    ASSERT_EQ(http.install(), 0);
    // The hub itself found nothing, so the row planted by the callback is the only one. Were it
    // kept, the search would count it as a result and report success.
    EXPECT_EQ(lvsubfetch_search(nullptr, nullptr, 0, k_name, nullptr, LVSF_P_SUBHUB), LVSF_ERR_NOT_FOUND);
    EXPECT_EQ(lvsubfetch_result_count(), 0);
}

TEST_F(LegacySearch, DownloadDispatchesOnTheProvider)
{
    answer_all();
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), 0);
    const int all = LVSF_P_SHOOTER | LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST;
    // Fills the table as in the test of all four providers, which gives 3 + 2 + 1 + 3 = 9 rows.
    ASSERT_EQ(lvsubfetch_search(k_hash_shooter, k_hash_osdb, 7033732714, k_name, "en", all), 0);
    ASSERT_EQ(lvsubfetch_result_count(), 9);
    struct {
        // The first row of each provider: Shooter starts at 0, XML-RPC at 3, the hub at 3 + 2 = 5
        // and REST at 6.
        int index;
        // REST takes two requests, one that asks for the file's address and one that fetches it.
        // The others get their file with a single request.
        std::vector<std::string> sent;
    } cases[] = {
        {0, {"shooter file"}},
        {3, {"osdb DownloadSubtitles"}},
        {5, {"subhub download"}},
        {6, {"osdb-rest download", "osdb-rest file"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        http.clear_log();
        EXPECT_EQ(lvsubfetch_download(c.index), 0) << err();
        EXPECT_EQ(http.tags(), c.sent);
        size_t len = 0;
        // Checks only that there are bytes; the contents are compared after the loop, except for
        // the XML-RPC row.
        EXPECT_NE(lvsubfetch_data(c.index, &len), nullptr);
        EXPECT_GT(len, 0u);
        // The second download sends nothing and keeps the bytes.
        http.clear_log();
        EXPECT_EQ(lvsubfetch_download(c.index), 0);
        EXPECT_TRUE(http.log().empty());
    }
    EXPECT_EQ(data(0), "shooter subtitle\n");
    // The hub sends its file as base64 inside JSON, so this also shows that the data is stored
    // decoded.
    EXPECT_EQ(data(5), "hub subtitle\n");
    EXPECT_EQ(data(6), service_answer("rest-subtitle-file.srt"));
    // A download neither resets the table nor the other statuses.
    EXPECT_EQ(lvsubfetch_result_count(), 9);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SHOOTER), LVSF_ST_WORKING);
}

TEST_F(LegacySearch, DownloadChecks)
{
    answer_all();
    // Before any search the table is empty, so even index 0 is out of range.
    EXPECT_EQ(lvsubfetch_download(0), 6);
    EXPECT_EQ(err(), "download: index 0 out of range (count 0)");
    ASSERT_EQ(lvsubfetch_search(nullptr, nullptr, 0, k_name, nullptr, LVSF_P_SUBHUB), 0);
    ASSERT_EQ(lvsubfetch_result_count(), 1);
    http.clear_log();
    // With one row, -1 and 1 are the nearest indexes outside the table on either side.
    EXPECT_EQ(lvsubfetch_download(-1), 6);
    EXPECT_EQ(err(), "download: index -1 out of range (count 1)");
    EXPECT_EQ(lvsubfetch_download(1), 6);
    EXPECT_EQ(err(), "download: index 1 out of range (count 1)");
    EXPECT_TRUE(http.log().empty());

    // The range is checked before the transport.
    ASSERT_EQ(lvsubfetch_set_io(nullptr), 0);
    // Index 1 is still reported as out of range with no transport present; only the valid index 0
    // gets as far as the missing transport.
    EXPECT_EQ(lvsubfetch_download(1), 6);
    EXPECT_EQ(lvsubfetch_download(0), 7);
    EXPECT_EQ(err(), k_no_io_msg);

    // A result that no provider downloads.
    ASSERT_EQ(http.install(), 0);
    // Added by hand behind the hub's row, so its index is 1. The transport had to be installed
    // again first, or the download would stop with code 7 before looking at the provider.
    lvsf_result *cloud = lvsf_add_result(LVSF_P_CLOUD);
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(lvsubfetch_download(1), LVSF_ERR_EMPTY);
    EXPECT_EQ(err(), "download: lyric result has no data");
    EXPECT_TRUE(http.log().empty());

    // A failed download empties the last error first; a good one leaves it empty.
    EXPECT_EQ(lvsubfetch_download(0), 0);
    EXPECT_EQ(err(), "");
}

// The lyric text already arrives with the search, so a download of such a row has nothing to fetch
// and just succeeds.
TEST_F(LegacySearch, LyricsResultsNeedNoDownload)
{
    http.answer("POST", "music.163.com", 200, service_answer("netease-search.json"));
    http.answer("GET", "music.163.com", 200, service_answer("netease-lyric.json"));
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_search_by_title("Tide Keeper", nullptr, nullptr), 0) << err();
    // Fatal on purpose, because everything below reads row 0.
    ASSERT_GE(lvsubfetch_result_count(), 1);
    ASSERT_EQ(lvsubfetch_result_provider(0), LVSF_P_NETEASE);
    size_t before = 0;
    const unsigned char *text = lvsubfetch_data(0, &before);
    ASSERT_NE(text, nullptr);
    http.clear_log();
    EXPECT_EQ(lvsubfetch_download(0), 0);
    EXPECT_TRUE(http.log().empty());
    size_t after = 0;
    // Compares the pointers, not the text: the download must leave the stored buffer where it is,
    // so a pointer obtained earlier still matches.
    EXPECT_EQ(lvsubfetch_data(0, &after), text);
    EXPECT_EQ(after, before);
}

} // namespace
