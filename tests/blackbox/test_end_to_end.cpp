// One extended search over all six subtitle providers on the bundled offline
// directory, as a shell runs it: the ranked results as JSON, then one
// download of each provider, checked against the directory's files.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "lvsubfetch.h"

using lvsf_test::read_file;
using lvsf_test::run_command;
using lvsf_test::TempDir;

namespace {

const std::string k_dir = lvsf_test::demo_dir();

const std::string k_request = lvsf_test::demo_request("en,pt-br", R"(,"rank":"downloads")");

// The request asks for the ranking by downloads; each result still shows
// its fit to the file name. How the answers become this table:
// - hash matches (1) first, by download count: XML-RPC 36200, REST 10906 and
//   2210; then the ones without a count by insertion: Stremio's English file
//   (the addon gives no count), then Shooter's three files;
// - IMDb matches (4): REST's SDH file (431), then without a count SubDL's
//   English archive (not hearing-impaired), Stremio's pob file (unknown), SubDL's
//   hearing-impaired BR_PT archive;
// - text matches (2): the hub's 1287 and 211 around XML-RPC's 1270.
// The French Stremio file is filtered out by the languages; the hub is asked
// once per language (eng, pob) and its second answer merges into the first.
const char k_results[] =
    R"([{"index":0,"provider":2,"provider_name":"osdb","id":"1953766280",)"
    R"("filename":"The Tide Keeper 2019 BDRip.x264-GRP.srt","language":"en","language_tag":"en","ext":".srt",)"
    R"("download_count":36200,"rating_permille":-1,"hearing_impaired":0,"uploader":"felix",)"
    R"("match_method":1,"match":"hash","downloaded":false,"fit":"release"},)"
    R"({"index":1,"provider":16,"provider_name":"osdb-rest","id":"7120011",)"
    R"("filename":"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt","language":"en","language_tag":"en","ext":".srt",)"
    R"("download_count":10906,"rating_permille":850,"hearing_impaired":0,"uploader":"willow",)"
    R"("match_method":1,"match":"hash","downloaded":false,"fit":"release"},)"
    R"({"index":2,"provider":16,"provider_name":"osdb-rest","id":"7121500",)"
    R"("filename":"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.pt-br.ass","language":"pt-BR","language_tag":"pt-BR","ext":".ass",)"
    R"("download_count":2210,"rating_permille":600,"hearing_impaired":0,"uploader":"marina",)"
    R"("match_method":1,"match":"hash","downloaded":false,"fit":"release"},)"
    R"({"index":3,"provider":32,"provider_name":"stremio-osdb","id":"1953766280",)"
    R"("filename":"1953766280.srt","language":"en","language_tag":"en","ext":".srt",)"
    R"("download_count":-1,"rating_permille":-1,"hearing_impaired":-1,"uploader":"",)"
    R"("match_method":1,"match":"hash","downloaded":false,"fit":"unknown"},)"
    R"({"index":4,"provider":1,"provider_name":"shooter",)"
    R"("id":"https://www.shooter.cn/api/subapi.php?fetch=MTIzNDU2Nzg5&nonce=%2A%8B%11",)"
    R"("filename":"shooter-1.srt","language":"","language_tag":"und","ext":".srt",)"
    R"("download_count":-1,"rating_permille":-1,"hearing_impaired":-1,"uploader":"",)"
    R"("match_method":1,"match":"hash","downloaded":false,"fit":"unknown"},)"
    R"({"index":5,"provider":1,"provider_name":"shooter",)"
    R"("id":"https://www.shooter.cn/api/subapi.php?fetch=OTg3NjU0MzIx&nonce=%7F%01",)"
    R"("filename":"The Tide Keeper 2019.ass","language":"","language_tag":"und","ext":".ass",)"
    R"("download_count":-1,"rating_permille":-1,"hearing_impaired":-1,"uploader":"",)"
    R"("match_method":1,"match":"hash","downloaded":false,"fit":"episode"},)"
    R"({"index":6,"provider":1,"provider_name":"shooter",)"
    R"("id":"https://www.shooter.cn/api/subapi.php?fetch=OTg3NjU0MzIy&nonce=%7F%02",)"
    R"("filename":"The Tide Keeper 2019.srt","language":"","language_tag":"und","ext":".srt",)"
    R"("download_count":-1,"rating_permille":-1,"hearing_impaired":-1,"uploader":"",)"
    R"("match_method":1,"match":"hash","downloaded":false,"fit":"episode"},)"
    R"({"index":7,"provider":16,"provider_name":"osdb-rest","id":"7120099",)"
    R"("filename":"The Tide Keeper (2019) SDH.srt","language":"en","language_tag":"en","ext":".srt",)"
    R"("download_count":431,"rating_permille":0,"hearing_impaired":1,"uploader":"",)"
    R"("match_method":4,"match":"imdb","downloaded":false,"fit":"episode"},)"
    R"({"index":8,"provider":64,"provider_name":"subdl","id":"3295658-3318092",)"
    R"("filename":"The.Tide.Keeper.2019.WEB.H264-RBB.srt","language":"en","language_tag":"en","ext":"",)"
    R"("download_count":-1,"rating_permille":-1,"hearing_impaired":0,"uploader":"sash35",)"
    R"("match_method":4,"match":"imdb","downloaded":false,"fit":"episode"},)"
    R"({"index":9,"provider":32,"provider_name":"stremio-osdb","id":"1953766350",)"
    R"("filename":"1953766350.srt","language":"pb","language_tag":"pt-BR","ext":".srt",)"
    R"("download_count":-1,"rating_permille":-1,"hearing_impaired":-1,"uploader":"",)"
    R"("match_method":4,"match":"imdb","downloaded":false,"fit":"unknown"},)"
    R"({"index":10,"provider":64,"provider_name":"subdl","id":"3295658-3318500",)"
    R"("filename":"The.Tide.Keeper.2019.1080p.BluRay.srt","language":"br_pt","language_tag":"pt-BR","ext":"",)"
    R"("download_count":-1,"rating_permille":-1,"hearing_impaired":1,"uploader":"",)"
    R"("match_method":4,"match":"imdb","downloaded":false,"fit":"episode"},)"
    R"({"index":11,"provider":4,"provider_name":"subhub","id":"hub-7f3a",)"
    R"("filename":"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt","language":"eng","language_tag":"en","ext":"",)"
    R"("download_count":1287,"rating_permille":840,"hearing_impaired":0,"uploader":"harbourmaster",)"
    R"("match_method":2,"match":"fulltext","downloaded":false,"fit":"release"},)"
    R"({"index":12,"provider":2,"provider_name":"osdb","id":"1953766281",)"
    R"("filename":"The.Tide.Keeper.2019.pt-br.ssa","language":"pb","language_tag":"pt-BR","ext":".ssa",)"
    R"("download_count":1270,"rating_permille":750,"hearing_impaired":1,"uploader":"",)"
    // the service's release name for it carries the video's group
    R"("match_method":2,"match":"fulltext","downloaded":false,"fit":"release"},)"
    R"({"index":13,"provider":4,"provider_name":"subhub","id":"hub-7f3b",)"
    R"("filename":"The.Tide.Keeper.2019.WEB.fre.srt","language":"fre","language_tag":"fr","ext":"",)"
    R"("download_count":211,"rating_permille":600,"hearing_impaired":1,"uploader":"mar\u00e9e",)"
    R"("match_method":2,"match":"fulltext","downloaded":false,"fit":"episode"}])";

std::string data(int index)
{
    size_t len = 0;
    const unsigned char *p = lvsubfetch_data(index, &len);
    return p ? std::string(reinterpret_cast<const char *>(p), len) : std::string();
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

TEST_F(EndToEnd, SearchAllSixThenDownloadOneOfEach)
{
    ASSERT_EQ(lvsubfetch_set_fake_http(k_dir.c_str()), 0) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key"), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key"), 0);
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "demo-user", "demo pass!"), 0);

    ASSERT_EQ(lvsubfetch_search_ex(k_request.c_str()), 0) << lvsubfetch_last_error();
    EXPECT_STREQ(lvsubfetch_last_error(), "");
    // Stremio, REST, SubDL, Shooter, XML-RPC LogIn and search, hub twice.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 8);
    for (int p : {LVSF_P_STREMIO_OSDB, LVSF_P_OSDB_REST, LVSF_P_SUBDL, LVSF_P_SHOOTER, LVSF_P_OSDB,
                  LVSF_P_SUBHUB}) {
        EXPECT_EQ(lvsubfetch_provider_status(p), LVSF_ST_WORKING) << p;
        EXPECT_EQ(lvsubfetch_provider_http_code(p), 200) << p;
    }
    const int ranked[] = {2, 16, 16, 32, 1, 1, 1, 16, 64, 32, 64, 4, 2, 4};
    ASSERT_EQ(lvsubfetch_result_count(), 14);
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(lvsubfetch_result_provider(i), ranked[i]) << i;
    // The golden text spells é as an escape; the document carries it as UTF-8.
    std::string expected = k_results;
    expected.replace(expected.find("\\u00e9"), 6, "\xc3\xa9");
    EXPECT_EQ(lvsubfetch_results_json(), expected);
    // One tag per language, whatever code each provider gave ("eng", "en"; "pb", "pt-BR", "br_pt").
    const char *const tags[] = {"en",  "en", "pt-BR", "en",    "und", "und", "und",
                                "en", "en", "pt-BR", "pt-BR", "en",  "pt-BR", "fr"};
    for (int i = 0; i < 14; i++)
        EXPECT_STREQ(lvsubfetch_result_language_tag(i), tags[i]) << i;

    TempDir ref;
    ASSERT_EQ(run_command(std::string(LVSF_PYTHON) + " " LVSF_SOURCE_DIR "/tests/support/search_reference.py " +
                          k_dir + " " + ref.path()),
              0);
    struct {
        int index;
        const char *last_url; // the last request of the download
        int requests;
        std::string bytes;
    } downloads[] = {
        // The XML-RPC session of the search is kept.
        {0, "https://api.opensubtitles.org/xml-rpc", 1, read_file(ref.path() + "/xmlrpc.srt")},
        // Login, download link, the file behind it.
        {1,
         "https://www.opensubtitles.com/download/7A1D3F0E9B2C4D5E6F708192A3B4C5D6E7F8091A2B3C4D5E6/subfile/"
         "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt",
         3, read_file(k_dir + "/rest-subtitle-file.srt")},
        {3, "https://subs5.strem.io/en/download/subencoding-stremio-utf8/src-api/file/1953766280", 1,
         read_file(k_dir + "/stremio-subtitle.srt")},
        {4, "https://www.shooter.cn/api/subapi.php?fetch=MTIzNDU2Nzg5&nonce=%2A%8B%11", 1,
         read_file(k_dir + "/shooter-subtitle.srt")},
        {8, "https://dl.subdl.com/subtitle/3295658-3318092.zip", 1, read_file(ref.path() + "/subdl.srt")},
        {11, "https://subtitles.lumenoplayer.com/api/hub", 1, read_file(ref.path() + "/subhub.srt")},
    };
    for (const auto &d : downloads) {
        SCOPED_TRACE(d.index);
        int before = lvsubfetch_fake_request_count();
        EXPECT_EQ(lvsubfetch_download(d.index), 0) << lvsubfetch_last_error();
        EXPECT_EQ(lvsubfetch_fake_request_count() - before, d.requests);
        EXPECT_EQ(std::string(lvsubfetch_fake_last_url()), d.last_url);
        EXPECT_EQ(data(d.index), d.bytes);
    }

    // SubDL names the result after the extracted member; the hub gives the extension.
    EXPECT_STREQ(lvsubfetch_result_filename(8), "The.Tide.Keeper.2019.WEB.H264-RBB.srt");
    EXPECT_STREQ(lvsubfetch_result_ext(8), ".srt");
    EXPECT_STREQ(lvsubfetch_result_ext(11), ".srt");
    std::string after = lvsubfetch_results_json();
    size_t marked = 0;
    for (size_t at = after.find("\"downloaded\":true"); at != std::string::npos;
         at = after.find("\"downloaded\":true", at + 1))
        marked++;
    EXPECT_EQ(marked, 6u);
    EXPECT_EQ(lvsubfetch_result_count(), 14);
}

// What a download's bytes are, by their first line: an ASS/SSA script opens
// with "[Script Info]", SubRip with a cue number.
std::string format_of(const std::string &bytes)
{
    std::string text = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
    if (text.rfind("[Script Info]", 0) == 0)
        return ".ass";
    return !text.empty() && text[0] >= '0' && text[0] <= '9' ? ".srt" : "other";
}

TEST_F(EndToEnd, EveryDownloadIsWhatItsNameSays)
{
    ASSERT_EQ(lvsubfetch_set_fake_http(k_dir.c_str()), 0) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key"), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key"), 0);
    ASSERT_EQ(lvsubfetch_search_ex(k_request.c_str()), 0) << lvsubfetch_last_error();
    for (int i = 0; i < lvsubfetch_result_count(); i++) {
        SCOPED_TRACE(lvsubfetch_result_filename(i));
        ASSERT_EQ(lvsubfetch_download(i), 0) << lvsubfetch_last_error();
        std::string ext = lvsubfetch_result_ext(i);
        EXPECT_EQ(format_of(data(i)), ext == ".ssa" ? ".ass" : ext);
    }
}

} // namespace
