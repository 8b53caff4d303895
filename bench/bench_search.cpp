// One extended search over all six subtitle providers, each answering with
// enough results to fill the 256-record table, then the results JSON; over
// the offline transport (its time inside the transport counted) and over a
// backend answering from memory. Apart from that: ranking and the JSON alone,
// and the ranking by fit beside the offline search. The offline search and
// the ranking with the JSON each carry a fixed reference, run round by round
// beside them: the answers' files read and their JSON parsed by RapidJSON
// alone (x_read_and_parse), and the same results JSON written by RapidJSON
// alone from a document (x_rapidjson_write).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/lvsf_release.h"
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "paired_rounds.h"
#include "recording_http.h"
#include "search/lvsf_fit.h"
#include "search/lvsf_search.h"
#include "temp_dir.h"
#include "transport/lvsf_fake.h"
#include "whole_file.h"
#include "xmlrpc_answer.h"

namespace {

// Generates an answer for each request a search makes, serves them to real searches, and times the
// search with its JSON as well as ranking and JSON without a search. The fixture builds the
// answers once and also writes them to a directory with a route table, so BM_SearchOffline can use
// the files while the other two benchmarks answer from memory with the same bodies. Each benchmark
// shuts the library down, installs its backend, sets the keys and runs one untimed search before
// its loop; a search that does not fill the table ends the benchmark with an error.
const char k_request[] =
    R"({"providers":119,"imdb_id":"tt7654321","filename":"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv",)"
    R"("hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714,"hash_shooter":"9fe5c5a7;0a1b2c3d;1f2e3d4c;aabbccdd",)"
    R"("lang":"en"})";

// Stremio 50, REST 50, SubDL 30, Shooter 40, XML-RPC 50: 220, and the hub's
// 50 fill the table.
constexpr int k_stremio = 50, k_rest = 50, k_subdl = 30, k_shooter_packages = 20, k_xmlrpc = 50, k_hub = 50;

const char *const k_groups[] = {"GRP", "RBB", "NTb", "FLUX", "SPARKS", "AMIABLE", "GECKOS"};
const char *const k_sources[] = {"1080p.BluRay.x264", "720p.WEB-DL.H264", "2160p.UHD.BluRay.x265",
                                 "WEBRip.x264", "BDRip.XviD"};

// The 5 sources and 7 groups share no factor, so names repeat only after 35 values of i. For i = 8
// it gives The.Tide.Keeper.2019.WEBRip.x264-RBB.
std::string release(int i)
{
    return std::string("The.Tide.Keeper.2019.") + k_sources[i % 5] + "-" + k_groups[i % 7];
}

std::string num(long long v)
{
    return std::to_string(v);
}

std::string stremio_answer()
{
    std::string s = R"({"subtitles":[)";
    for (int i = 0; i < k_stremio; i++) {
        // Steps of 17 keep the ids distinct, and the same id ends the URL, so each record has its
        // own download address: the first id is 1953766280, the second 1953766297.
        std::string id = num(1953766280 + i * 17);
        // The comma goes before a record, not after it, so the array gets no trailing comma; the
        // other JSON builders do the same.
        s += i ? "," : "";
        s += R"({"id":")" + id + R"(","url":"https://subs5.strem.io/en/download/subencoding-stremio-utf8/src-api/file/)" +
             id + R"(","SubEncoding":")" + (i % 3 ? "CP1252" : "UTF-8") + R"(","lang":"eng","m":")" +
             (i % 4 ? "i" : "h") + R"(","g":")" + num(i % 15) + R"("})";
    }
    return s + R"(],"cacheMaxAge":14400})";
}

std::string rest_answer()
{
    std::string s = R"({"total_pages":3,"total_count":137,"per_page":50,"page":1,"data":[)";
    for (int i = 0; i < k_rest; i++) {
        std::string sid = num(6712301 + i * 11), rel = release(i);
        s += i ? "," : "";
        // Numbers are spliced in as text: the rating is the last digit of i followed by .5, so
        // record 12 gets 2.5, and download_count falls by 97 a record, from 10906 to 6153 at the
        // last.
        s += R"({"id":")" + sid + R"(","type":"subtitle","attributes":{"subtitle_id":")" + sid +
             R"(","language":"en","download_count":)" + num(10906 - i * 97) + R"(,"new_download_count":)" +
             num(436 - i * 3) + R"(,"hearing_impaired":)" + (i % 5 ? "false" : "true") +
             R"(,"hd":true,"fps":23.976,"votes":3,"ratings":)" + num(i % 10) + R"(.5,"from_trusted":false,)"
             R"("foreign_parts_only":false,"upload_date":"2021-03-14T09:26:53Z","ai_translated":false,)"
             R"("machine_translated":false,"nb_cd":1,"slug":")" + sid + "-" + rel + R"(","release":")" + rel +
             R"(","comments":"","legacy_subtitle_id":)" + num(2712301 + i) + R"(,"legacy_uploader_id":429031,)"
             R"("uploader":{"uploader_id":41158,"name":"willow","rank":"Trusted member"},)"
             R"("feature_details":{"feature_id":580760,"feature_type":"Movie","year":2019,"title":"The Tide Keeper",)"
             R"("movie_name":"2019 - The Tide Keeper","imdb_id":7654321,"tmdb_id":49521},)"
             R"("url":"https://www.opensubtitles.com/en/subtitles/legacy/)" + sid +
             R"(","related_links":[{"label":"All subtitles for The Tide Keeper",)"
             R"("url":"https://www.opensubtitles.com/en/movies/2019-the-tide-keeper",)"
             R"("img_url":"https://s9.opensubtitles.com/features/1/6/0/580760.jpg"}],)"
             R"("files":[{"file_id":)" + num(7120011 + i * 13) + R"(,"cd_number":1,"file_name":")" + rel +
             R"(.srt"}],"moviehash_match":)" + (i % 3 ? "false" : "true") + "}}";
    }
    return s + "]}";
}

std::string subdl_answer()
{
    std::string s = R"({"status":true,"totalPages":2,"currentPage":1,"results":[{"sd_id":1671422,"type":"movie",)"
                    R"("name":"The Tide Keeper","imdb_id":"tt7654321","tmdb_id":972614,"first_air_date":null,)"
                    R"("year":2019}],"subtitles":[)";
    for (int i = 0; i < k_subdl; i++) {
        // Used in both the archive name and the URL, so the two agree: 3295658-3318092 in the
        // first record, 3295658-3318099 in the second.
        std::string file = "3295658-" + num(3318092 + i * 7);
        s += i ? "," : "";
        s += R"({"release_name":")" + release(i) + R"(","name":"SUBDL::the-tide-keeper-english-)" + file +
             R"(.zip","lang":"english","language":"EN","author":"sash35","url":"/subtitle/)" + file +
             R"(.zip","subtitlePage":"/s/info/xKf7wP/the-tide-keeper","season":0,"episode":0,"hi":)" +
             (i % 4 ? "false" : "true") + R"(,"episode_from":null,"episode_end":null,"full_season":false})";
    }
    return s + "]}";
}

std::string shooter_answer()
{
    std::string s = "[";
    for (int i = 0; i < k_shooter_packages; i++) {
        std::string fetch = "https://www.shooter.cn/api/subapi.php?fetch=" + num(123456789 + i * 2);
        s += i ? "," : "";
        // Each package lists an srt and an ass file, so 20 packages make 40 results. The second
        // link puts a 1 behind the fetch number, turning 123456789 into 1234567891, which keeps it
        // different from the nine-digit ones. The ampersand between parameters is written as a
        // JSON escape, so reading a link includes unescaping it. Packages with an even i have an
        // empty Desc.
        s += R"({"Desc":")" + (i % 2 ? "The Tide Keeper 2019 " + num(i) : std::string()) +
             R"(","Delay":0,"Files":[{"Ext":"srt","Link":")" + fetch + R"(\u0026nonce=%2A%8B%11"},)"
             R"({"Ext":"ass","Link":")" + fetch + R"(1\u0026nonce=%7F%01"}]})";
    }
    return s + "]";
}

std::string xmlrpc_answer()
{
    std::string s;
    for (int i = 0; i < k_xmlrpc; i++) {
        std::string file = num(1953766280 + i), sub = num(5224905 + i);
        s += "<value><struct>\n";
        // An array of pairs keeps the members in this order, in which they are written out below.
        // It sits inside the loop because ids, names, rating and counts change with i: the
        // download count runs from 36200 down to 25861.
        const std::pair<const char *, std::string> members[] = {
            {"MatchedBy", i % 2 ? "moviehash" : "fulltext"},
            {"IDSubMovieFile", "8024242"},
            {"MovieHash", "5b8f8f4e41ccb21e"},
            {"MovieByteSize", "7033732714"},
            {"IDSubtitleFile", file},
            {"SubFileName", release(i) + ".srt"},
            {"SubActualCD", "1"},
            {"SubSize", "91543"},
            {"SubHash", "0f0e0d0c0b0a09080706050403020100"},
            {"IDSubtitle", sub},
            {"SubLanguageID", "eng"},
            {"ISO639", "en"},
            {"LanguageName", "English"},
            {"SubFormat", "srt"},
            {"SubSumCD", "1"},
            {"SubAddDate", "2019-10-15 19:02:17"},
            {"SubRating", num(i % 11) + ".0"},
            {"SubDownloadsCnt", num(36200 - i * 211)},
            {"MovieReleaseName", " " + release(i)},
            {"MovieFPS", "23.976"},
            {"IDMovieImdb", "7654321"},
            {"MovieName", "The Tide Keeper"},
            {"MovieYear", "2019"},
            {"MovieKind", "movie"},
            {"UserNickName", i % 3 ? "felix" : ""},
            {"UserRank", "sub leecher"},
            {"SubHearingImpaired", i % 6 ? "0" : "1"},
            {"SubHD", "1"},
            {"SeriesSeason", "0"},
            {"SeriesEpisode", "0"},
            {"SeriesIMDBParent", "0"},
            {"SubEncoding", "UTF-8"},
            {"SubDownloadLink", "http://dl.opensubtitles.org/en/download/src-api/vrf-19b10c54/sid-8i5c/" + file + ".gz"},
            {"ZipDownloadLink", "http://dl.opensubtitles.org/en/download/src-api/vrf-f6ea0a6d/sid-8i5c/" + sub},
            {"SubtitlesLink", "http://www.opensubtitles.org/en/subtitles/" + sub + "/sid-8i5c/the-tide-keeper-en"},
            {"QueryNumber", "0"},
        };
        for (const auto &m : members)
            xmlrpc_string_member(s, m.first, m.second);
        s += "</struct></value>\n";
    }
    // Up to here s holds only the struct values; the call puts the rest of the answer around them.
    return xmlrpc_search_answer(s);
}

std::string hub_answer()
{
    std::string s = "[";
    for (int i = 0; i < k_hub; i++) {
        s += i ? "," : "";
        // num prints decimal, so the first id is hub-32570 although the start is written in hex.
        s += R"({"selection":{"id":"hub-)" + num(0x7f3a + i) + R"(","fileName":")" + release(i) +
             R"(.srt","language":"eng","downloadCount":)" + num(1287 + i * 5) + R"(,"rating":)" + num(i % 9) +
             R"(.4,"isHearingImpaired":)" + (i % 7 ? "false" : "true") +
             R"(,"uploaderName":"harbourmaster"},"score":0.97,"source":"community"})";
    }
    return s + "]";
}

struct route {
    // Pointers to string literals, so they need no owner. body_part tells requests to the same URL
    // apart by their body, and a lone - means that the body does not matter; file names the answer
    // in the offline directory.
    const char *method, *url_part, *body_part, *file;
    std::string body;
};

// The answers, generated once, and the offline directory holding them.
struct fixture {
    std::vector<route> routes;
    lvsf_test::TempDir dir;
    fixture()
    {
        const char login[] = "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n"
                             "<member>\n<name>token</name>\n<value><string>8i5cmaihsgtcuat7ciefqb7df1</string>"
                             "</value>\n</member>\n<member>\n<name>status</name>\n<value><string>200 OK</string>"
                             "</value>\n</member>\n</struct></value>\n</param>\n</params>\n</methodResponse>\n";
        // The two XML-RPC entries share method and URL, so only body_part separates the login from
        // the search.
        routes = {
            {"GET", "opensubtitles-v3.strem.io/subtitles/", "-", "stremio.json", stremio_answer()},
            {"GET", "api.opensubtitles.com/api/v1/subtitles", "-", "rest.json", rest_answer()},
            {"GET", "api.subdl.com/api/v1/subtitles", "-", "subdl.json", subdl_answer()},
            {"POST", "www.shooter.cn/api/subapi.php", "-", "shooter.json", shooter_answer()},
            {"POST", "api.opensubtitles.org/xml-rpc", "<methodName>LogIn</methodName>", "login.xml", login},
            {"POST", "api.opensubtitles.org/xml-rpc", "<methodName>SearchSubtitles</methodName>", "search.xml",
             xmlrpc_answer()},
            {"GET", "/api/hub?method=", "-", "hub.json", hub_answer()},
        };
        std::string table;
        for (const route &r : routes) {
            // One line per route, for example GET /api/hub?method= - 200 hub.json. Single blanks
            // separate the fields, so none of them may contain a blank or be empty.
            table += std::string(r.method) + ' ' + r.url_part + ' ' + r.body_part + " 200 " + r.file + '\n';
            dir.write(r.file, r.body);
        }
        dir.write("routes.txt", table);
    }
};

const fixture &answers()
{
    // Built on first use and kept until exit, so the directory object outlives the benchmarks that
    // read from it.
    static const fixture f;
    return f;
}

// Bytes of the answers that one search reads (the XML-RPC login is sent once).
int64_t answer_bytes()
{
    int64_t n = 0;
    // strcmp is nonzero for all names but login.xml, so just the login answer counts as zero.
    for (const route &r : answers().routes)
        n += std::strcmp(r.file, "login.xml") ? static_cast<int64_t>(r.body.size()) : 0;
    return n;
}

// The reference of the offline search: every answer it reads, read whole
// from its file, the JSON ones parsed into a document by RapidJSON alone.
void read_and_parse_answers(benchmark::State &state)
{
    for (const route &r : answers().routes) {
        if (!std::strcmp(r.file, "login.xml"))
            continue;
        file_block text = read_whole(answers().dir.path() + "/" + r.file, r.body.size());
        if (!text) {
            state.SkipWithError("cannot read an answer");
            return;
        }
        if (std::strstr(r.file, ".json")) {
            rapidjson::Document doc;
            if (doc.Parse(text.get(), r.body.size()).HasParseError())
                state.SkipWithError("an answer is no JSON");
            benchmark::DoNotOptimize(doc.IsObject());
        }
    }
}

// Both ways of starting call this after the shutdown and the installing of a backend, and before
// the first search.
void set_keys()
{
    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "bench-rest-key");
    lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "bench-subdl-key");
}

// One search and its JSON; false (and the benchmark skipped) unless the
// table was filled.
bool search_once(benchmark::State &state)
{
    int rc = lvsubfetch_search_ex(k_request);
    benchmark::DoNotOptimize(lvsubfetch_results_json());
    // The answers offer 270 results for 256 places, so anything short of a full table points to an
    // answer that was not read or to merged results; timing such a round would measure less work.
    if (rc != 0 || lvsubfetch_result_count() != LVSF_MAX_RESULTS) {
        state.SkipWithError(("search gave " + std::to_string(rc) + ", " + std::to_string(lvsubfetch_result_count()) +
                             " results: " + lvsubfetch_last_error())
                                .c_str());
        return false;
    }
    return true;
}

// A fresh library answering from memory through the recording backend
// (recording off), the keys set, and a first search; false as search_once.
bool start_in_memory(benchmark::State &state, lvsf_test::RecordingHttp &http)
{
    lvsubfetch_shutdown();
    http.set_logging(false);
    for (const route &r : answers().routes)
        http.answer(r.method, r.url_part, 200, r.body, r.body_part[0] == '-' ? "" : r.body_part);
    http.install();
    set_keys();
    return search_once(state);
}

// The offline transport behind a table that times each of its exchanges.
const tavrin_http *g_offline;
// Seconds spent in the offline transport since the last reset, added up by timed_request.
double g_inside;

int timed_request(void *, const tavrin_http_req *req, int64_t *status, char **err)
{
    auto t0 = std::chrono::steady_clock::now();
    // Passes the offline table's own ctx; the one received here is unused, because the wrapper
    // finds its target through g_offline.
    int rc = g_offline->request(g_offline->ctx, req, status, err);
    g_inside += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return rc;
}

tavrin_http g_timed;

// A fresh library on the timed offline transport, the keys set, and a first
// search; false as search_once.
bool start_offline(benchmark::State &state)
{
    lvsubfetch_shutdown();
    int ok = 0;
    g_offline = lvsf_fake_http(answers().dir.path().c_str(), &ok);
    if (!ok) {
        state.SkipWithError(lvsubfetch_last_error());
        return false;
    }
    g_timed = *g_offline;
    g_timed.request = timed_request;
    lvsubfetch_set_http_backend(&g_timed);
    set_keys();
    return search_once(state);
}

void stop_offline()
{
    lvsubfetch_shutdown();
    lvsf_fake_free();
}

void BM_SearchOffline(benchmark::State &state)
{
    if (!start_offline(state))
        return;
    g_inside = 0;
    paired_rounds rounds;
    for (auto _ : state) {
        rounds.reference(state, [&] { read_and_parse_answers(state); });
        bool ok = true;
        rounds.measured([&] { ok = search_once(state); });
        if (!ok)
            break;
    }
    state.counters["outside_transport"] = benchmark::Counter(1.0 - g_inside / rounds.measured_seconds());
    state.counters["x_read_and_parse"] = rounds.ratio();
    state.SetBytesProcessed(state.iterations() * answer_bytes());
    stop_offline();
}
BENCHMARK(BM_SearchOffline)->Unit(benchmark::kMicrosecond);

void BM_SearchInMemory(benchmark::State &state)
{
    lvsf_test::RecordingHttp http;
    if (!start_in_memory(state, http))
        return;
    for (auto _ : state)
        if (!search_once(state))
            break;
    state.SetBytesProcessed(state.iterations() * answer_bytes());
    // Runs while http, the backend in use, still exists.
    lvsubfetch_shutdown();
}
BENCHMARK(BM_SearchInMemory)->Unit(benchmark::kMicrosecond);

int by_insertion(const void *a, const void *b)
{
    // Negative when a was inserted first; for nonnegative indexes the subtraction cannot overflow.
    return static_cast<const lvsf_result *>(a)->index - static_cast<const lvsf_result *>(b)->index;
}

// The ranking and the JSON of a full table, put back into insertion order
// (the answers hold no duplicates) before each round.
void BM_RankAndJson(benchmark::State &state)
{
    lvsf_test::RecordingHttp http;
    if (!start_in_memory(state, http))
        return;
    rapidjson::Document results;
    results.Parse(lvsubfetch_results_json());
    paired_rounds rounds;
    for (auto _ : state) {
        rounds.reference(state, [&] {
            rapidjson::StringBuffer text;
            rapidjson::Writer<rapidjson::StringBuffer> writer(text);
            results.Accept(writer);
            benchmark::DoNotOptimize(text.GetString());
        });
        state.PauseTiming();
        std::qsort(lvsf_results_base(), LVSF_MAX_RESULTS, sizeof(lvsf_result), by_insertion);
        state.ResumeTiming();
        rounds.measured([] {
            lvsf_rank_results();
            benchmark::DoNotOptimize(lvsubfetch_results_json());
        });
    }
    if (lvsubfetch_result_count() != LVSF_MAX_RESULTS)
        state.SkipWithError("the ranking merged results");
    state.counters["x_rapidjson_write"] = rounds.ratio();
    lvsubfetch_shutdown();
}
BENCHMARK(BM_RankAndJson)->Unit(benchmark::kMicrosecond);

// The ranking by fit of the full table of an offline search (merge, each
// result's name read and scored against the request's file name, sort),
// beside that search: of_offline_search is the ranking's share of one
// offline search's time, both measured here.
void BM_RankByFit(benchmark::State &state)
{
    if (!start_offline(state))
        return;
    constexpr int k_searches = 50;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < k_searches; i++)
        if (!search_once(state))
            return;
    const double search = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / k_searches;
    const lvsf_fit_request video{lvsf_read_release("The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv"),
                                 lvsf_release_key("The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv"), 7654321};
    double ranking = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::qsort(lvsf_results_base(), LVSF_MAX_RESULTS, sizeof(lvsf_result), by_insertion);
        state.ResumeTiming();
        auto r0 = std::chrono::steady_clock::now();
        lvsf_rank_results(&video, true);
        ranking += std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    }
    if (lvsubfetch_result_count() != LVSF_MAX_RESULTS)
        state.SkipWithError("the ranking merged results");
    state.counters["of_offline_search"] = benchmark::Counter(ranking / static_cast<double>(state.iterations()) / search);
    stop_offline();
}
BENCHMARK(BM_RankByFit)->Unit(benchmark::kMicrosecond);

} // namespace
