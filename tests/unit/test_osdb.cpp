// OpenSubtitles XML-RPC provider through the offline transport (and a
// scripted backend where the service must answer differently to the same
// request), with the service's own answers and Python-made documents.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/lvsf_results.h"
#include "fixtures.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "providers/lvsf_osdb.h"
#include "providers/lvsf_provider.h"
#include "recording_http.h"

using lvsf_test::FakeRoutes;
using lvsf_test::RecordingHttp;
using lvsf_test::service_answer;
using lvsf_test::TempDir;
using lvsf_test::xmlrpc_call_json;

namespace {

// Must equal the token inside xmlrpc-login.xml, because expected request bodies are built from it
// and one test searches that document for it.
const char k_token[] = "8i5cmaihsgtcuat7ciefqb7df1"; // of xmlrpc-login.xml
// Expected subtitle once the base64 and gzip layers of xmlrpc-download.xml are undone. It is
// compared exactly, so the CRLF line ends belong to the contract.
const char k_srt[] = "1\r\n00:00:01,600 --> 00:00:04,200\r\nThe tide turns at dawn.\r\n\r\n"
                     "2\r\n00:00:05,900 --> 00:00:07,500\r\nThen we sail.\r\n";

// Hand-made answers.
std::string answer(const std::string &members)
{
    // The members go in as raw XML, so an empty string gives a well-formed response whose struct
    // has no status at all.
    return "<?xml version='1.0'?>\n<methodResponse><params><param><value><struct>" + members +
           "</struct></value></param></params></methodResponse>\n";
}
// The value is inserted as raw XML rather than text, which lets cases supply doubles, nil, arrays
// or structs where the provider expects a string.
std::string member(const std::string &name, const std::string &value_xml)
{
    return "<member><name>" + name + "</name><value>" + value_xml + "</value></member>";
}
// Nothing is escaped here, so the text passed in must not contain markup characters such as & or
// <.
std::string str(const std::string &s)
{
    return "<string>" + s + "</string>";
}
// The argument is a run of complete value elements, normally made by entry() and joined by plain
// concatenation. An empty argument gives an empty array.
std::string ok_search(const std::string &entries)
{
    return answer(member("status", str("200 OK")) +
                  member("data", "<array><data>" + entries + "</data></array>"));
}
// One element for the data array. ok_search() and the download cases place it directly inside
// their array element.
std::string entry(const std::string &members)
{
    return "<value><struct>" + members + "</struct></value>";
}

// The provider's token, results, status and last error live behind the library's C functions, not
// in this object, so tests share them unless they are reset. The fixture owns the fake transports,
// and a test picks one by calling offline() for fixed answers per method or scripted() for answers
// in sequence. Each call installs a new transport, after which the tests expect the next request
// to be preceded by a fresh LogIn.
class Osdb : public ::testing::Test {
protected:
    // Shutting down before the test as well as after it keeps a test independent of whatever ran
    // earlier in the same process.
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Installs the offline transport with the standard login and the given
    // answers for the other two methods ("" leaves a method unrouted).
    void offline(const std::string &search, const std::string &download = "",
                 const std::string &login = service_answer("xmlrpc-login.xml"))
    {
        // Held by the fixture so the routes outlive this helper and are still there when the test
        // makes its requests.
        routes = std::make_unique<FakeRoutes>();
        // The three methods post to the same path, so the last argument, the method name, is what
        // tells their routes apart.
        routes->add("POST", "/xml-rpc", "200", login, "LogIn");
        if (!search.empty())
            routes->add("POST", "/xml-rpc", "200", search, "SearchSubtitles");
        if (!download.empty())
            routes->add("POST", "/xml-rpc", "200", download, "DownloadSubtitles");
        // ASSERT macros return without a value, which is why this helper and scripted() must be
        // void.
        ASSERT_EQ(routes->install(), 0) << lvsubfetch_last_error();
    }
    // A backend answering in turn, for answers that change between
    // identical requests.
    void scripted(std::vector<std::pair<int64_t, std::string>> answers)
    {
        script = std::make_unique<RecordingHttp>();
        // The vector was taken by value, so the bodies can be moved out of it. Their order is the
        // order in which requests are answered.
        for (auto &[status, body] : answers)
            script->reply(status, std::move(body));
        ASSERT_EQ(script->install(), 0);
    }
    // Without a hash and with size 0 the search goes by name. Season and episode 0 mean that
    // neither is sent.
    int search_by_name(const char *name = "The Tide Keeper")
    {
        return lvsf_osdb_search(nullptr, 0, name, 0, 0, "en");
    }
    // Returned as std::string so that EXPECT_EQ against a literal compares the text and not two
    // pointers.
    std::string last_error() { return lvsubfetch_last_error(); }
    int status() { return lvsubfetch_provider_status(LVSF_P_OSDB); }

    // Calling offline() or scripted() again replaces the previous object, so counts and logs read
    // afterwards belong to the latest one.
    std::unique_ptr<FakeRoutes> routes;
    std::unique_ptr<RecordingHttp> script;
};

TEST_F(Osdb, LoginThenSearchByHash)
{
    // No download answer is given, so this test must not get as far as DownloadSubtitles.
    offline(service_answer("xmlrpc-search.xml"));
    // Both a hash and a size are given, so the file name is left out of the request, as the
    // expected body below shows.
    ASSERT_EQ(lvsf_osdb_search("5b8f8f4e41ccb21e", 7033732714LL, "ignored.mkv", 0, 0, "en,fr"),
              LVSF_OK)
        << last_error();
    // One LogIn plus one SearchSubtitles.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 2);
    EXPECT_EQ(status(), LVSF_ST_WORKING);
    // Compared byte for byte, so member order matters too. The languages en,fr become the
    // three-letter codes eng,fre. The file size travels as a double because 7033732714 exceeds
    // 2147483647, the largest XML-RPC int.
    EXPECT_EQ(std::string(lvsubfetch_fake_last_body()),
              std::string("<?xml version=\"1.0\"?><methodCall><methodName>SearchSubtitles"
                          "</methodName><params><param><value><string>") +
                  k_token +
                  "</string></value></param><param><value><array><data><value><struct>"
                  "<member><name>sublanguageid</name><value><string>eng,fre</string></value>"
                  "</member><member><name>moviehash</name><value><string>5b8f8f4e41ccb21e"
                  "</string></value></member><member><name>moviebytesize</name><value><double>"
                  "7033732714</double></value></member></struct></value></data></array></value>"
                  "</param><param><value><struct><member><name>limit</name><value><int>100</int>"
                  "</value></member></struct></value></param></params></methodCall>");

    ASSERT_EQ(lvsf_result_count_internal(), 2);
    const lvsf_result *r = lvsf_result_at(0);
    EXPECT_EQ(r->provider, LVSF_P_OSDB);
    EXPECT_STREQ(r->filename, "The Tide Keeper 2019 BDRip.x264-GRP.srt");
    EXPECT_STREQ(r->language, "en");
    EXPECT_STREQ(r->ext, ".srt");
    EXPECT_STREQ(r->id, "1953766280");
    EXPECT_STREQ(r->uploader, "felix");
    // These results carry no link; a download is requested by the id instead.
    EXPECT_EQ(r->link, nullptr);
    EXPECT_EQ(r->download_count, 36200);
    EXPECT_EQ(r->rating_permille, -1); // "0.0"
    EXPECT_EQ(r->hearing_impaired, 0);
    EXPECT_EQ(r->match_method, LVSF_MATCH_HASH);

    // The token is kept: the next search sends only SearchSubtitles.
    lvsf_reset_search();
    ASSERT_EQ(search_by_name(), LVSF_OK);
    // Two requests from the first search plus one, which shows that no second LogIn was sent.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 3);

    // Once forgotten, the next search logs in again.
    lvsf_osdb_reset();
    lvsf_reset_search();
    ASSERT_EQ(search_by_name(), LVSF_OK);
    // The three earlier requests plus a LogIn and a search.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 5);
}

// Python's reading of the request replaces a string comparison here, so mistakes in escaping or
// typing show up as a different method name or different parameters.
TEST_F(Osdb, RequestBodiesReadByPython)
{
    // The token as a JSON string, quotes included, ready to be pasted into the expected output.
    const std::string tok = std::string("\"") + k_token + "\"";
    // A refused login is the last request sent.
    offline(service_answer("xmlrpc-search.xml"), "",
            answer(member("status", str("503 Service Unavailable"))));
    // With the login refused no search follows, so the last recorded body is the LogIn call
    // itself.
    ASSERT_EQ(search_by_name(), LVSF_ERR_PARSE);
    EXPECT_EQ(xmlrpc_call_json(lvsubfetch_fake_last_body()),
              "[\"LogIn\", [\"\", \"\", \"\", \"qelmorap\"]]");

    // A new transport with the standard login, this time with a download route for the last step.
    offline(service_answer("xmlrpc-search.xml"), service_answer("xmlrpc-download.xml"));
    ASSERT_EQ(lvsf_osdb_search("5b8f8f4e41ccb21e", 7033732714LL, nullptr, 0, 0, "en,fr"), LVSF_OK);
    // The size comes back as 7033732714.0, with a decimal part, because it was sent as a double.
    EXPECT_EQ(xmlrpc_call_json(lvsubfetch_fake_last_body()),
              "[\"SearchSubtitles\", [" + tok +
                  ", [{\"sublanguageid\": \"eng,fre\", \"moviehash\": \"5b8f8f4e41ccb21e\", "
                  "\"moviebytesize\": 7033732714.0}], {\"limit\": 100}]]");
    // Markup characters, both kinds of quote and a two-byte UTF-8 letter must survive escaping and
    // parsing unchanged. A null language list leaves sublanguageid out altogether.
    ASSERT_EQ(lvsf_osdb_search(nullptr, 0, "Tide & <Keeper> \"\xC3\xA9\" 'x'", 0, 0, nullptr),
              LVSF_OK);
    EXPECT_EQ(xmlrpc_call_json(lvsubfetch_fake_last_body()),
              "[\"SearchSubtitles\", [" + tok +
                  ", [{\"query\": \"Tide & <Keeper> \\\"\xC3\xA9\\\" 'x'\"}], {\"limit\": 100}]]");
    // The download reuses the token of the searches. Its second parameter is an array of ids, here
    // holding just the one of the chosen result.
    ASSERT_EQ(lvsf_osdb_download(lvsf_result_at(0)), LVSF_OK) << last_error();
    EXPECT_EQ(xmlrpc_call_json(lvsubfetch_fake_last_body()),
              "[\"DownloadSubtitles\", [" + tok + ", [\"1953766280\"]]]");
}

// Checks which search criteria are sent for each mix of arguments. A hash counts only with a
// positive size, otherwise the query is used, and an empty query is still sent when there is
// nothing else.
TEST_F(Osdb, SearchMembers)
{
    // An empty hash acts like a null one, and languages that are not recognised, as in "xx,zz",
    // drop the sublanguageid member. Season and episode are judged separately: season -1 with
    // episode 7 sends only the episode. The last column is the exact content of the criteria
    // struct.
    struct {
        const char *hash;
        int64_t size;
        const char *query;
        int season, episode;
        const char *langs;
        const char *members;
    } cases[] = {
        // a hash without a size searches by the query
        {"5b8f8f4e41ccb21e", 0, "a.mkv", 0, 0, "en",
         "<member><name>sublanguageid</name><value><string>eng</string></value></member>"
         "<member><name>query</name><value><string>a.mkv</string></value></member>"},
        {"", 10, "a.mkv", 0, 0, nullptr,
         "<member><name>query</name><value><string>a.mkv</string></value></member>"},
        {nullptr, 0, nullptr, 0, 0, "xx,zz",
         "<member><name>query</name><value><string></string></value></member>"},
        {"h&1", 5, nullptr, 0, 0, "",
         "<member><name>moviehash</name><value><string>h&amp;1</string></value></member>"
         "<member><name>moviebytesize</name><value><double>5</double></value></member>"},
        // the episode of a series goes with the query, never with the hash
        {nullptr, 0, "The Show", 2, 10, nullptr,
         "<member><name>query</name><value><string>The Show</string></value></member>"
         "<member><name>season</name><value><string>2</string></value></member>"
         "<member><name>episode</name><value><string>10</string></value></member>"},
        {nullptr, 0, "The Show", 2, 0, nullptr,
         "<member><name>query</name><value><string>The Show</string></value></member>"
         "<member><name>season</name><value><string>2</string></value></member>"},
        {nullptr, 0, "The Show", -1, 7, nullptr,
         "<member><name>query</name><value><string>The Show</string></value></member>"
         "<member><name>episode</name><value><string>7</string></value></member>"},
        {"h", 5, "The Show", 2, 10, nullptr,
         "<member><name>moviehash</name><value><string>h</string></value></member>"
         "<member><name>moviebytesize</name><value><double>5</double></value></member>"},
    };
    // Installed once for the whole table. The first case logs in and later ones reuse the token,
    // but in each the last body is the search.
    offline(service_answer("xmlrpc-search.xml"));
    for (const auto &c : cases) {
        lvsf_reset_search();
        ASSERT_EQ(lvsf_osdb_search(c.hash, c.size, c.query, c.season, c.episode, c.langs), LVSF_OK);
        std::string body = lvsubfetch_fake_last_body();
        // The 8 is the length of "<struct>", so the cut starts after the tag. The first struct is
        // the criteria and ends at the first closing tag, which leaves out the later struct with
        // the limit.
        size_t from = body.find("<struct>") + 8;
        EXPECT_EQ(body.substr(from, body.find("</struct>") - from), c.members);
    }
}

// A 401 on a search or a download makes the provider log in again and repeat the request with the
// new token. The caller sees just the final success.
TEST_F(Osdb, UnauthorizedRenewsTheTokenOnce)
{
    std::string login_b = service_answer("xmlrpc-login.xml");
    // The array size includes the terminating NUL, so one is taken off to replace exactly the 26
    // characters of the token. A different second token makes it possible to tell which login a
    // request relied on.
    login_b.replace(login_b.find(k_token), sizeof k_token - 1, "second-token");
    // The order mirrors the expected exchange: login, refused search, renewed login, accepted
    // search.
    scripted({{200, service_answer("xmlrpc-login.xml")},
              {200, service_answer("xmlrpc-search-401.xml")},
              {200, login_b},
              {200, service_answer("xmlrpc-search.xml")}});
    ASSERT_EQ(search_by_name(), LVSF_OK) << last_error();
    ASSERT_EQ(script->log().size(), 4u);
    // Entry 0 is the first login. Entry 1 must carry the old token, entry 2 must be the new login
    // and entry 3 must carry the new token.
    EXPECT_NE(script->log()[1].body.find(k_token), std::string::npos);
    EXPECT_NE(script->log()[2].body.find("LogIn"), std::string::npos);
    EXPECT_NE(script->log()[3].body.find("<string>second-token</string>"), std::string::npos);
    EXPECT_EQ(lvsf_result_count_internal(), 2);

    // The same for a download.
    lvsf_result *r = lvsf_result_at(0);
    // The result found above stays usable after the transport is replaced, but the token does not
    // carry over, so the script begins with a login again. The search-401 document serves here
    // because the provider looks at its status.
    scripted({{200, service_answer("xmlrpc-login.xml")},
              {200, service_answer("xmlrpc-search-401.xml")},
              {200, login_b},
              {200, service_answer("xmlrpc-download.xml")}});
    ASSERT_EQ(lvsf_osdb_download(r), LVSF_OK) << last_error();
    EXPECT_EQ(script->log().size(), 4u);
    EXPECT_STREQ(r->data, k_srt);
}

// The route answers 401 each time, so a renewed token cannot help. The provider must give up after
// one renewal instead of looping.
TEST_F(Osdb, SecondUnauthorizedIsNotRetried)
{
    offline(service_answer("xmlrpc-search-401.xml"));
    EXPECT_EQ(search_by_name(), LVSF_ERR_RESTRICTED);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 4); // LogIn, search, LogIn, search
    EXPECT_EQ(status(), LVSF_ST_RESTRICTED);
    EXPECT_EQ(last_error(), "osdb SearchSubtitles: status '401 Unauthorized'");
}

// A login counts as good only with a status beginning with 200 and a token that is not empty.
// Statuses 401, 403, 414 and 415 are reported as restricted, and the remaining failures as an
// answer that could not be used.
TEST_F(Osdb, LoginAnswers)
{
    // A null argument leaves the member out, while an empty string sends it empty. The table needs
    // both forms, since a missing token and an empty one are separate inputs.
    auto login = [](const char *status, const char *token) {
        std::string m = status ? member("status", str(status)) : "";
        if (token)
            m += member("token", str(token));
        return answer(m);
    };
    // The 403 row carries a token and must still fail, so the status is decisive. "OK 200" fails
    // as well, since the code has to come first. A missing status is shown as (none) in the
    // message.
    struct {
        std::string answer;
        int rc;
        int status;
        const char *message;
    } cases[] = {
        {login("414 Unknown User Agent", nullptr), 9, LVSF_ST_RESTRICTED,
         "osdb LogIn: status '414 Unknown User Agent'"},
        {login("415 Disabled user agent", nullptr), 9, LVSF_ST_RESTRICTED,
         "osdb LogIn: status '415 Disabled user agent'"},
        {login("401 Unauthorized", nullptr), 9, LVSF_ST_RESTRICTED,
         "osdb LogIn: status '401 Unauthorized'"},
        {login("403 Forbidden", "t"), 9, LVSF_ST_RESTRICTED, "osdb LogIn: status '403 Forbidden'"},
        {login("503 Service Unavailable", nullptr), 3, LVSF_ST_PARSED_NOTHING,
         "osdb LogIn: status '503 Service Unavailable'"},
        {login("200 OK", nullptr), 3, LVSF_ST_PARSED_NOTHING, "osdb LogIn: status '200 OK'"},
        {login("200 OK", ""), 3, LVSF_ST_PARSED_NOTHING, "osdb LogIn: status '200 OK'"},
        {login("OK 200", "t"), 3, LVSF_ST_PARSED_NOTHING, "osdb LogIn: status 'OK 200'"},
        {login(nullptr, "t"), 3, LVSF_ST_PARSED_NOTHING, "osdb LogIn: status '(none)'"},
        {service_answer("xmlrpc-fault.xml"), 3, LVSF_ST_PARSED_NOTHING, "osdb LogIn: fault"},
        {"<html>502 Bad Gateway</html>", 3, LVSF_ST_PARSED_NOTHING,
         "osdb LogIn: response is not XML-RPC"},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        // The search route is present on purpose: a count of 1 then proves that the provider chose
        // to stop after the login.
        offline(service_answer("xmlrpc-search.xml"), "", c.answer);
        EXPECT_EQ(search_by_name(), c.rc) << c.answer;
        EXPECT_EQ(status(), c.status) << c.answer;
        EXPECT_EQ(last_error(), c.message);
        EXPECT_EQ(lvsubfetch_fake_request_count(), 1) << "nothing is searched without a token";
        EXPECT_EQ(lvsf_result_count_internal(), 0);
    }
}

// Separates a valid answer that holds nothing, reported as not found, from an answer of the wrong
// shape, reported as a parse error.
TEST_F(Osdb, SearchAnswers)
{
    const std::string ok = member("status", str("200 OK"));
    // The smallest entry that becomes a result: a file id and nothing else.
    const std::string usable = entry(member("IDSubtitleFile", str("7")));
    // An empty array, an empty string and nil all count as no subtitles, while a number, a struct
    // or a missing member in place of the array is an error. An answer whose top value is an array
    // and not a struct is reported as a fault. Unlike at login, a 403 status here is a parse
    // error, and so is 407, which a download treats as restricted.
    struct {
        std::string answer;
        int rc;
        int status;
        const char *message;
    } cases[] = {
        {service_answer("xmlrpc-search-nothing.xml"), LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY,
         "osdb: no subtitles for this query"},
        {answer(ok + member("data", "<array><data></data></array>")), LVSF_ERR_NOT_FOUND,
         LVSF_ST_EMPTY, "osdb: no subtitles for this query"},
        {answer(ok + member("data", str(""))), LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY,
         "osdb: no subtitles for this query"},
        {answer(ok + member("data", "<nil/>")), LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY,
         "osdb: no subtitles for this query"},
        // entries that are not structs or lack a file id are skipped
        {ok_search("<value><string>x</string></value>" +
                   entry(member("IDSubtitleFile", str(""))) +
                   entry(member("SubFileName", str("a.srt")))),
         LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY, "osdb: no subtitles for this query"},
        {answer(ok + member("data", "<int>0</int>")), LVSF_ERR_PARSE, LVSF_ST_PARSED_NOTHING,
         "osdb SearchSubtitles: 'data' missing or not an array"},
        {answer(ok + member("data", "<double>0</double>")), LVSF_ERR_PARSE,
         LVSF_ST_PARSED_NOTHING, "osdb SearchSubtitles: 'data' missing or not an array"},
        {answer(ok + member("data", "<struct>" + member("a", str("b")) + "</struct>")),
         LVSF_ERR_PARSE, LVSF_ST_PARSED_NOTHING,
         "osdb SearchSubtitles: 'data' missing or not an array"},
        {answer(ok), LVSF_ERR_PARSE, LVSF_ST_PARSED_NOTHING,
         "osdb SearchSubtitles: 'data' missing or not an array"},
        {service_answer("xmlrpc-fault.xml"), LVSF_ERR_PARSE, LVSF_ST_PARSED_NOTHING,
         "osdb SearchSubtitles: fault"},
        {"<?xml version='1.0'?><methodResponse><params><param><value><array><data>" + usable +
             "</data></array></value></param></params></methodResponse>",
         LVSF_ERR_PARSE, LVSF_ST_PARSED_NOTHING, "osdb SearchSubtitles: fault"},
        {"not xml", LVSF_ERR_PARSE, LVSF_ST_PARSED_NOTHING,
         "osdb SearchSubtitles: response is not XML-RPC"},
        {answer(member("data", "<array><data>" + usable + "</data></array>")), LVSF_ERR_PARSE,
         LVSF_ST_PARSED_NOTHING, "osdb SearchSubtitles: status '(none)'"},
        {answer(member("status", str("407 Download limit reached"))), LVSF_ERR_PARSE,
         LVSF_ST_PARSED_NOTHING, "osdb SearchSubtitles: status '407 Download limit reached'"},
        {answer(member("status", str("403 Forbidden"))), LVSF_ERR_PARSE, LVSF_ST_PARSED_NOTHING,
         "osdb SearchSubtitles: status '403 Forbidden'"},
        {ok_search(usable), LVSF_OK, LVSF_ST_WORKING, ""},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        offline(c.answer);
        EXPECT_EQ(search_by_name(), c.rc) << c.answer;
        EXPECT_EQ(status(), c.status) << c.answer;
        // The successful last row expects an empty message although the row before it failed, so
        // an old error must not linger.
        EXPECT_EQ(last_error(), c.message);
        EXPECT_EQ(lvsf_result_count_internal(), c.rc == LVSF_OK ? 1 : 0);
    }
}

// Failures below the XML-RPC level. The messages name no method, so a failing login and a failing
// search must give identical results.
TEST_F(Osdb, HttpAndTransportFailures)
{
    // For the 500 row the response body is added to the message with CR and LF each turned into a
    // space and the tab kept, hence the two trailing spaces. A 302 counts as a failure, and a 404
    // is reported as nothing found, not as a service that is down.
    struct {
        const char *route_status;
        const char *file;
        int rc;
        int status;
        const char *message;
    } cases[] = {
        {"500", "error.txt", LVSF_ERR_HTTP, LVSF_ST_DOWN, "osdb: HTTP 500: upstream\tdown  "},
        {"302", "-", LVSF_ERR_HTTP, LVSF_ST_DOWN, "osdb: HTTP 302"},
        {"403", "-", LVSF_ERR_RESTRICTED, LVSF_ST_RESTRICTED, "osdb: HTTP 403"},
        {"404", "-", LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY, "osdb: HTTP 404"},
        {"200", "!transport", LVSF_ERR_TRANSPORT, LVSF_ST_DOWN,
         "transport: fake: simulated transport failure"},
    };
    for (const auto &c : cases) {
        // With SearchSubtitles the login succeeds through the second route, so the failure is met
        // one request later.
        for (const char *method : {"LogIn", "SearchSubtitles"}) {
            lvsf_reset_search();
            // Used just to label a failed expectation with the method and the status involved.
            std::string failing = std::string("POST /xml-rpc ") + method + " " + c.route_status +
                                  " " + c.file + "\n";
            routes = std::make_unique<FakeRoutes>();
            routes->file("error.txt", "upstream\tdown\r\n");
            // Added before the normal login route. When the method is LogIn both routes match, and
            // the expected results need this one to answer.
            routes->route("POST", "/xml-rpc", c.route_status, c.file, method);
            routes->add_service("POST", "/xml-rpc", "200", "xmlrpc-login.xml", "LogIn");
            ASSERT_EQ(routes->install(), 0) << lvsubfetch_last_error();
            EXPECT_EQ(search_by_name(), c.rc) << failing;
            EXPECT_EQ(status(), c.status) << failing;
            EXPECT_EQ(last_error(), c.message) << failing;
        }
    }
}

// Covers how the optional members of an entry are converted. Here -1 stands for an unknown number
// and an empty string for missing text.
TEST_F(Osdb, EntryFields)
{
    // Ratings are multiplied by 100, rounded and capped at 1000: 7.5 gives 750, 11 gives 1000,
    // 0.004 gives 0.4 and so 0, and -2 gives -1. Download counts read leading digits, so "12abc"
    // gives 12 and "abc" gives 0, while 99999999999 is held at INT_MAX. A format of 15 characters
    // is kept behind a dot, but one of 16 is dropped. ISO639 is preferred, with SubLanguageID used
    // as it stands when the former is empty. An unlisted MatchedBy text counts as full text.
    struct {
        std::string members;
        const char *language;
        const char *ext;
        int downloads;
        int rating;
        int hearing_impaired;
        int match;
    } cases[] = {
        {"", "", "", -1, -1, -1, LVSF_MATCH_UNKNOWN},
        {member("ISO639", str("")) + member("SubLanguageID", str("eng")), "eng", "", -1, -1, -1, 0},
        {member("ISO639", str("pt")) + member("SubLanguageID", str("pob")), "pt", "", -1, -1, -1, 0},
        {member("SubLanguageID", str("")), "", "", -1, -1, -1, 0},
        {member("SubFormat", str("s")), "", ".s", -1, -1, -1, 0},
        {member("SubFormat", str("123456789012345")), "", ".123456789012345", -1, -1, -1, 0},
        {member("SubFormat", str("1234567890123456")), "", "", -1, -1, -1, 0},
        {member("SubRating", str("7.5")) + member("SubDownloadsCnt", str("0")), "", "", 0, 750,
         -1, 0},
        {member("SubRating", str("11")) + member("SubDownloadsCnt", str("99999999999")), "", "",
         INT_MAX, 1000, -1, 0},
        {member("SubRating", str("10.01")) + member("SubDownloadsCnt", str("-4")), "", "", -1,
         1000, -1, 0},
        {member("SubRating", str("0.004")) + member("SubDownloadsCnt", str("12abc")), "", "", 12,
         0, -1, 0},
        {member("SubRating", str("0.125")), "", "", -1, 13, -1, 0}, // 12.5 rounds half up
        {member("SubRating", str("-2")) + member("SubDownloadsCnt", str("abc")), "", "", 0, -1,
         -1, 0},
        {member("SubRating", str("bad")) + member("SubHearingImpaired", str("1")), "", "", -1,
         -1, 1, 0},
        {member("SubRating", "<double>4.25</double>") + member("SubHearingImpaired", str("0")),
         "", "", -1, 425, 0, 0},
        {member("SubHearingImpaired", str("yes")) + member("MatchedBy", str("fulltext")), "", "",
         -1, -1, 0, LVSF_MATCH_FULLTEXT},
        {member("SubHearingImpaired", str("")) + member("MatchedBy", str("imdbid")), "", "", -1,
         -1, -1, LVSF_MATCH_IMDB},
        {member("MatchedBy", str("tag")), "", "", -1, -1, -1, LVSF_MATCH_FULLTEXT},
        {member("MatchedBy", "<struct/>"), "", "", -1, -1, -1, LVSF_MATCH_UNKNOWN},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        // The id is added to each case because an entry without one would be skipped and give no
        // result to inspect.
        offline(ok_search(entry(member("IDSubtitleFile", str("42")) + c.members)));
        ASSERT_EQ(search_by_name(), LVSF_OK) << c.members;
        const lvsf_result *r = lvsf_result_at(0);
        EXPECT_STREQ(r->id, "42");
        // EXPECT_STREQ tells null from empty, so this also requires missing members to be stored
        // as empty strings.
        EXPECT_STREQ(r->filename, "");
        EXPECT_STREQ(r->uploader, "");
        EXPECT_STREQ(r->language, c.language) << c.members;
        EXPECT_STREQ(r->ext, c.ext) << c.members;
        EXPECT_EQ(r->download_count, c.downloads) << c.members;
        EXPECT_EQ(r->rating_permille, c.rating) << c.members;
        EXPECT_EQ(r->hearing_impaired, c.hearing_impaired) << c.members;
        EXPECT_EQ(r->match_method, c.match) << c.members;
    }
}

// An answer with more entries than the table can hold is still a success; the surplus is dropped.
TEST_F(Osdb, FullTableKeepsWhatFits)
{
    std::string entries;
    // Ids run from 1 to 300, so the result at index n should have id n + 1.
    for (int i = 0; i < 300; i++)
        entries += entry(member("IDSubtitleFile", str(std::to_string(i + 1))));
    offline(ok_search(entries));
    EXPECT_EQ(search_by_name(), LVSF_OK);
    EXPECT_EQ(lvsf_result_count_internal(), LVSF_MAX_RESULTS);
    // The last slot holding id 256 shows that the first 256 entries were kept in order and the
    // other 44 left out.
    EXPECT_STREQ(lvsf_result_at(LVSF_MAX_RESULTS - 1)->id, "256");
}

TEST_F(Osdb, DownloadBase64Gzip)
{
    offline(service_answer("xmlrpc-search.xml"), service_answer("xmlrpc-download.xml"));
    ASSERT_EQ(search_by_name(), LVSF_OK);
    // The second result is used, so its id in the request proves that the download follows the
    // result passed in and not simply the first.
    lvsf_result *r = lvsf_result_at(1);
    ASSERT_EQ(lvsf_osdb_download(r), LVSF_OK) << last_error();
    EXPECT_EQ(lvsubfetch_fake_request_count(), 3); // the token of the search is reused
    EXPECT_NE(std::string(lvsubfetch_fake_last_body()).find("<string>1953766281</string>"),
              std::string::npos);
    EXPECT_EQ(r->downloaded, 1);
    // Built from pointer and length, so a wrong data_len fails the comparison even when the text
    // is right.
    EXPECT_EQ(std::string(r->data, r->data_len), k_srt);
    // One NUL follows the data and is not counted in data_len, so callers may also treat the data
    // as a C string.
    EXPECT_EQ(r->data[r->data_len], '\0');
    // A second download replaces the earlier data.
    ASSERT_EQ(lvsf_osdb_download(r), LVSF_OK);
    EXPECT_EQ(std::string(r->data, r->data_len), k_srt);
}

TEST_F(Osdb, DownloadRefusals)
{
    TempDir made;
    auto python_answer = [&](const char *kind) {
        std::string path = made.path() + "/" + kind + ".xml";
        EXPECT_EQ(lvsf_test::run_command(lvsf_test::xmlrpc_tool_command(
                      std::string("download ") + path + " " + kind + " > /dev/null")),
                  0);
        return lvsf_test::read_file(path);
    };
    auto files = [](const std::string &data_xml) {
        return answer(member("status", str("200 OK")) + member("data", data_xml));
    };
    auto file = [&](const std::string &b64) {
        return files("<array><data>" + entry(member("data", str(b64))) + "</data></array>");
    };
    struct {
        std::string answer;
        int rc;
        const char *message; // nullptr: success
        int requests;        // LogIn and DownloadSubtitles: no retry
    } cases[] = {
        {service_answer("xmlrpc-download-vip-placeholder.xml"), LVSF_ERR_RESTRICTED,
         "osdb DownloadSubtitles: server returned the VIP-membership placeholder, not the subtitle",
         2},
        {python_answer("vip-mixed-case"), LVSF_ERR_RESTRICTED,
         "osdb DownloadSubtitles: server returned the VIP-membership placeholder, not the subtitle",
         2},
        {python_answer("vip-large"), LVSF_OK, nullptr, 2},
        {python_answer("over-16mib"), LVSF_ERR_PARSE,
         "osdb DownloadSubtitles: inflated size over 16 MiB", 2},
        {service_answer("xmlrpc-download-407.xml"), LVSF_ERR_RESTRICTED,
         "osdb DownloadSubtitles: status '407 Download limit reached'", 2},
        {service_answer("xmlrpc-search-401.xml"), LVSF_ERR_RESTRICTED,
         "osdb DownloadSubtitles: status '401 Unauthorized'", 4},
        {answer(member("status", str("500 Internal"))), LVSF_ERR_PARSE,
         "osdb DownloadSubtitles: status '500 Internal'", 2},
        {service_answer("xmlrpc-fault.xml"), LVSF_ERR_PARSE, "osdb DownloadSubtitles: fault", 2},
        {"<methodResponse>", LVSF_ERR_PARSE, "osdb DownloadSubtitles: response is not XML-RPC", 2},
        {answer(""), LVSF_ERR_PARSE, "osdb DownloadSubtitles: status '(none)'", 2},
        {file("QUJD="), LVSF_ERR_PARSE, "osdb DownloadSubtitles: bad base64", 2},
        {file("QUJD"), LVSF_ERR_PARSE, "osdb DownloadSubtitles: bad gzip", 2},
        {python_answer("stored-altered"), LVSF_ERR_PARSE, "osdb DownloadSubtitles: bad gzip", 2},
        {file(""), LVSF_ERR_PARSE, "osdb DownloadSubtitles: no data", 2},
        {files("<array><data></data></array>"), LVSF_ERR_EMPTY, "osdb DownloadSubtitles: no data",
         2},
        {files("<array><data><value>H4sI</value></data></array>"), LVSF_ERR_PARSE,
         "osdb DownloadSubtitles: no data", 2},
        {files(str("H4sI")), LVSF_ERR_PARSE, "osdb DownloadSubtitles: no data", 2},
        {answer(member("status", str("200 OK"))), LVSF_ERR_PARSE,
         "osdb DownloadSubtitles: no data", 2},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        offline("", c.answer);
        lvsf_result *r = lvsf_add_result(LVSF_P_OSDB);
        r->id = strdup("1953766280");
        EXPECT_EQ(lvsf_osdb_download(r), c.rc) << c.answer.substr(0, 400);
        EXPECT_EQ(lvsubfetch_fake_request_count(), c.requests);
        if (c.message) {
            EXPECT_EQ(last_error(), c.message);
            EXPECT_EQ(r->downloaded, 0);
            EXPECT_EQ(r->data, nullptr);
            EXPECT_EQ(r->data_len, 0u);
        } else {
            EXPECT_EQ(r->downloaded, 1);
            EXPECT_EQ(r->data_len, 9355u);
        }
        if (c.rc == LVSF_ERR_RESTRICTED) {
            EXPECT_EQ(status(), LVSF_ST_RESTRICTED);
        }
    }
}

// The check ignores case and finds a marker anywhere in the text, but the marker itself must match
// in full, including its single space.
TEST(OsdbVipNag, Markers)
{
    // Kept as std::string because the function takes a pointer and a length.
    struct {
        std::string text;
        int expected;
    } cases[] = {
        {"1\r\n00:00:01,000 --> 00:00:10,000\r\nBecome OpenSubtitles.org VIP Member\r\n", 1},
        {"more downloads: osdb.link/vip\r\n", 1},
        {"OPENSUBTITLES.ORG vip", 1},
        {"see OSDB.LINK/VIP now", 1},
        {"OpenSubtitles.org  VIP", 0}, // the name and VIP are one space apart
        {"OpenSubtitles VIP", 0},      // the domain form is required
        {"osdb.link/vi", 0},
        {"1\r\n00:00:01,600 --> 00:00:04,200\r\nThe tide turns at dawn.\r\n", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lvsf_is_vip_nag(c.text.data(), c.text.size()), c.expected) << c.text;
}

// The check applies to texts of up to 4096 bytes, so a long subtitle that happens to mention a
// marker is not refused.
TEST(OsdbVipNag, SizeLimitAndEmbeddedNul)
{
    auto nag = [](const std::string &s) { return lvsf_is_vip_nag(s.data(), s.size()); };
    std::string marker = "osdb.link/vip";
    // The marker has 13 characters, so 4083 fillers bring the text to exactly 4096 bytes, with the
    // marker ending on the last one. This also proves that the whole text is searched.
    std::string at_limit = std::string(4096 - marker.size(), 'x') + marker;
    EXPECT_EQ(nag(at_limit), 1);
    EXPECT_EQ(nag(at_limit + "\n"), 0); // 4097 bytes: a real subtitle
    // The length 5 keeps the NUL in the string. A marker behind it is not found, although it lies
    // within the given size.
    EXPECT_EQ(nag(std::string("text\0", 5) + marker), 0);
    // A null pointer with length 0 is accepted input and counts as no marker.
    EXPECT_EQ(lvsf_is_vip_nag(nullptr, 0), 0);
}

} // namespace
