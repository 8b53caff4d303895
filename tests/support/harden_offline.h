// An offline-transport directory that answers every provider, the cloud and
// remote hashing with small, well-formed answers in the services' shapes.
// Header-only: shared by the allocation-failure test, the secrets property
// test, the soak command and the fuzz targets (which replace one answer file
// with the fuzz input).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "lvsubfetch.h"
#include "noise.h"

namespace harden_offline {

// Base URLs the fixture routes; installed with install_hosts().
struct host {
    int provider;
    // How much path this holds differs: shooter.test has its whole endpoint here, while
    // netease.test is the host alone and its paths, such as /api/search/get/, appear only in
    // k_routes.
    const char *base_url;
};
// Each host here must also occur in k_routes, or the provider's requests match none of the routes
// written for it. The dl. hosts need no entry, because links inside the answers lead to them and
// not a base URL. video.test has a route but belongs to no provider. The names end in .test, a
// domain reserved for testing, so they cannot be real services.
inline constexpr host k_hosts[] = {
    {LVSF_P_SHOOTER, "https://shooter.test/api/subapi.php"},
    {LVSF_P_OSDB, "https://osdb.test/xml-rpc"},
    {LVSF_P_SUBHUB, "https://hub.test/api/hub"},
    {LVSF_P_NETEASE, "https://netease.test"},
    {LVSF_P_OSDB_REST, "https://rest.test/api/v1"},
    {LVSF_P_STREMIO_OSDB, "https://stremio.test"},
    {LVSF_P_SUBDL, "https://subdl.test/api/v1"},
    {LVSF_P_CLOUD, "https://cloud.test"},
};

// First match wins, so the specific routes come first.
inline constexpr char k_routes[] =
    "# offline answers for every service\n"
    "POST shooter.test/api/subapi.php - 200 shooter_search.json\n"
    "GET dl.shooter.test - 200 subtitle.srt\n"
    "POST osdb.test/xml-rpc <methodName>LogIn</methodName> 200 osdb_login.xml\n"
    "POST osdb.test/xml-rpc <methodName>SearchSubtitles</methodName> 200 osdb_search.xml\n"
    "POST osdb.test/xml-rpc <methodName>DownloadSubtitles</methodName> 200 osdb_download.xml\n"
    "GET hub.test/api/hub?method= - 200 hub_search.json\n"
    "POST hub.test/api/hub - 200 hub_download.json\n"
    "POST rest.test/api/v1/login - 200 rest_login.json\n"
    "POST rest.test/api/v1/download - 200 rest_download.json\n"
    "GET rest.test/api/v1/subtitles - 200 rest_search.json\n"
    "GET dl.rest.test - 200 subtitle.srt\n"
    "GET stremio.test/subtitles/ - 200 stremio_search.json\n"
    "GET dl.stremio.test - 200 subtitle.srt\n"
    "GET subdl.test/api/v1/subtitles - 200 subdl_search.json\n"
    "GET .zip - 200 subdl_archive.zip\n"
    "POST netease.test/api/search/get/ - 200 netease_search.json\n"
    "GET netease.test/api/song/lyric - 200 netease_lyric.json\n"
    "GET cloud.test/api/KeyValue/StartsWith - 200 cloud_kv.json\n"
    "POST cloud.test/ - 200 -\n"
    "GET video.test - range video.bin\n";

// Served by the .zip route. The first zero byte comes after five others, so strlen would report 5;
// k_answers therefore gives the size as sizeof(k_zip) - 1, which leaves out the null that ends the
// literal. A zip stores sizes, offsets and checksums of its content, so replace the array as a
// whole instead of editing single bytes.
inline constexpr char k_zip[] =
    "\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x21\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x0b\x00\x00\x00\x4d\x6f\x76\x69\x65\x2e\x32\x30"
    "\x32\x30\x2f\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x21\x00\x05\xa6"
    "\xa1\xe5\x08\x00\x00\x00\x08\x00\x00\x00\x15\x00\x00\x00\x4d\x6f\x76\x69\x65"
    "\x2e\x32\x30\x32\x30\x2f\x72\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\x72\x65\x61"
    "\x64\x20\x6d\x65\x0a\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x21\x00"
    "\x2f\x0a\xa2\xbd\x4d\x00\x00\x00\x6b\x00\x00\x00\x1c\x00\x00\x00\x4d\x6f\x76"
    "\x69\x65\x2e\x32\x30\x32\x30\x2f\x4d\x6f\x76\x69\x65\x2e\x32\x30\x32\x30\x2e"
    "\x45\x4e\x2e\x73\x72\x74\x33\xe4\xe5\x32\x30\xb0\x02\x21\x43\x1d\x03\x03\x03"
    "\x05\x5d\x5d\x3b\x05\xa8\x80\x91\x8e\xa9\x81\x01\x2f\x97\x47\x6a\x4e\x4e\xbe"
    "\x42\x5a\x51\x7e\xae\x42\x49\x46\xaa\x42\x62\x51\x72\x46\x66\x59\x2a\x2f\x17"
    "\x2f\x97\x11\x5c\xaf\x31\xba\x5e\x13\x90\x00\x2f\x57\x70\x6a\x72\x7e\x5e\x8a"
    "\x42\x4e\x66\x1e\x50\x03\x00\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00"
    "\x00\x00\x21\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0b\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x4d\x6f\x76\x69"
    "\x65\x2e\x32\x30\x32\x30\x2f\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00"
    "\x00\x00\x21\x00\x05\xa6\xa1\xe5\x08\x00\x00\x00\x08\x00\x00\x00\x15\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x29\x00\x00\x00\x4d\x6f\x76\x69"
    "\x65\x2e\x32\x30\x32\x30\x2f\x72\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\x50\x4b"
    "\x01\x02\x14\x03\x14\x00\x00\x00\x08\x00\x00\x00\x21\x00\x2f\x0a\xa2\xbd\x4d"
    "\x00\x00\x00\x6b\x00\x00\x00\x1c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x80\x01\x64\x00\x00\x00\x4d\x6f\x76\x69\x65\x2e\x32\x30\x32\x30\x2f\x4d\x6f"
    "\x76\x69\x65\x2e\x32\x30\x32\x30\x2e\x45\x4e\x2e\x73\x72\x74\x50\x4b\x05\x06"
    "\x00\x00\x00\x00\x03\x00\x03\x00\xc6\x00\x00\x00\xeb\x00\x00\x00\x00\x00";

// One file for write_dir() to create. The name must equal the last field of a route in k_routes,
// the only link between the two tables: a misspelt one is still written, but no route serves it.
struct answer {
    const char *name;
    const char *data;
    // Must be given when the data holds a zero byte. An empty text needs no special case, since
    // its strlen is 0 as well.
    size_t size; // 0: strlen(data)
};

// Answers refer to each other, so change them together: id 1951 is in both the OSDB search and the
// download, and file_id 123 returns in the link of rest_download.json. subtitle.srt serves three
// routes. The entries also differ in form: hub_search.json has both id and Id, the Stremio ids are
// a string and a number, a shooter Ext comes with and without its dot, and a field present in one
// entry may be absent or null in another. Making them alike would lose that variety.
inline constexpr answer k_answers[] = {
    {"shooter_search.json",
     "[{\"Desc\":\"Movie.2020\",\"Delay\":0,\"Files\":[{\"Ext\":\"srt\",\"Link\":"
     "\"https://dl.shooter.test/f/1.srt?a=1\\u0026b=2\"}]},"
     "{\"Desc\":\"\",\"Files\":[{\"Ext\":\".ass\",\"Link\":\"https://dl.shooter.test/f/2.ass\"}]}]",
     0},
    {"subtitle.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n", 0},
    {"osdb_login.xml",
     "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n"
     "<member>\n<name>token</name>\n<value><string>osdbtoken42</string></value>\n</member>\n"
     "<member>\n<name>status</name>\n<value><string>200 OK</string></value>\n</member>\n"
     "<member>\n<name>seconds</name>\n<value><double>0.004</double></value>\n</member>\n"
     "</struct></value>\n</param>\n</params>\n</methodResponse>\n",
     0},
    {"osdb_search.xml",
     "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n"
     "<member>\n<name>status</name>\n<value><string>200 OK</string></value>\n</member>\n"
     "<member>\n<name>data</name>\n<value><array><data>\n<value><struct>\n"
     "<member>\n<name>IDSubtitleFile</name>\n<value><string>1951</string></value>\n</member>\n"
     "<member>\n<name>SubFileName</name>\n<value><string>Movie.2020.srt</string></value>\n</member>\n"
     "<member>\n<name>ISO639</name>\n<value><string>en</string></value>\n</member>\n"
     "<member>\n<name>SubLanguageID</name>\n<value><string>eng</string></value>\n</member>\n"
     "<member>\n<name>SubFormat</name>\n<value><string>srt</string></value>\n</member>\n"
     "<member>\n<name>SubDownloadsCnt</name>\n<value><string>42</string></value>\n</member>\n"
     "<member>\n<name>SubRating</name>\n<value><string>7.5</string></value>\n</member>\n"
     "<member>\n<name>SubHearingImpaired</name>\n<value><string>0</string></value>\n</member>\n"
     "<member>\n<name>UserNickName</name>\n<value><string>uploader1</string></value>\n</member>\n"
     "<member>\n<name>MatchedBy</name>\n<value><string>moviehash</string></value>\n</member>\n"
     "</struct></value>\n</data></array></value>\n</member>\n"
     "</struct></value>\n</param>\n</params>\n</methodResponse>\n",
     0},
    {"osdb_download.xml",
     "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n"
     "<member>\n<name>status</name>\n<value><string>200 OK</string></value>\n</member>\n"
     "<member>\n<name>data</name>\n<value><array><data>\n<value><struct>\n"
     "<member>\n<name>idsubtitlefile</name>\n<value><string>1951</string></value>\n</member>\n"
     "<member>\n<name>data</name>\n<value><string>H4sICAAAAAAAA21vdmllLnNydAAz5OUyMLAC"
     "IUMdAwMDBV1dOwWogBFIgJfLIzUnJ18hrSg/VyHC10c3KMCZlwsAGmMJwDYAAAA=</string></value>\n</member>\n"
     "</struct></value>\n</data></array></value>\n</member>\n"
     "</struct></value>\n</param>\n</params>\n</methodResponse>\n",
     0},
    {"hub_search.json",
     "[{\"selection\":{\"id\":\"h1\",\"fileName\":\"Movie.2020.srt\",\"language\":\"eng\","
     "\"downloadCount\":5,\"rating\":7.25,\"isHearingImpaired\":false,\"uploaderName\":\"hubber\"},"
     "\"extra\":[1,2]},{\"Selection\":{\"Id\":\"h2\",\"FileName\":\"Movie.2020.ass\"}}]",
     0},
    {"hub_download.json",
     "[{\"base64String\":\"MQ0KMDA6MDA6MDEsMDAwIC0tPiAwMDowMDowMiwwMDANCkhlbGxvIGZyb20gdGhlIGh1Yg0K\","
     "\"extension\":\"srt\",\"language\":\"eng\"}]",
     0},
    {"rest_login.json",
     "{\"user\":{\"allowed_downloads\":100,\"level\":\"Sub leecher\",\"user_id\":7},"
     "\"base_url\":\"api.opensubtitles.com\",\"token\":\"resttoken42\",\"status\":200}",
     0},
    {"rest_download.json",
     "{\"link\":\"https://dl.rest.test/download/123/Movie.2020.srt\",\"file_name\":\"Movie.2020.srt\","
     "\"requests\":1,\"remaining\":99,\"message\":\"Your quota will be renewed in 23 hours \"}",
     0},
    {"rest_search.json",
     "{\"total_pages\":1,\"total_count\":2,\"page\":1,\"data\":[{\"id\":\"9\",\"type\":\"subtitle\","
     "\"attributes\":{\"subtitle_id\":\"9\",\"language\":\"en\",\"download_count\":10,"
     "\"hearing_impaired\":false,\"ratings\":6.5,\"release\":\"Movie.2020.1080p\","
     "\"uploader\":{\"uploader_id\":1,\"name\":null},\"feature_details\":{\"imdb_id\":111161},"
     "\"files\":[{\"file_id\":123,\"file_name\":\"Movie.2020.1080p.srt\"}],\"moviehash_match\":true}},"
     "{\"id\":\"10\",\"attributes\":{\"language\":\"pt-BR\",\"release\":\"Movie.2020\","
     "\"uploader\":{\"name\":\"someone\"},\"files\":[{\"file_id\":124,\"file_name\":\"Movie\"}]}}]}",
     0},
    {"stremio_search.json",
     "{\"subtitles\":[{\"id\":\"s1\",\"url\":\"https://dl.stremio.test/sub/1.srt\",\"lang\":\"eng\","
     "\"m\":\"h\",\"SubEncoding\":\"UTF-8\",\"subtitleFileName\":\"Movie.2020.en.srt\"},"
     "{\"id\":2,\"url\":\"http://dl.stremio.test/sub/2\",\"lang\":\"pob\",\"m\":\"i\","
     "\"movieReleaseName\":\"Movie.2020\"}],\"cacheMaxAge\":14400}",
     0},
    {"subdl_search.json",
     "{\"status\":true,\"results\":[{\"sd_id\":1,\"type\":\"movie\",\"name\":\"Movie\",\"imdb_id\":"
     "\"tt0111161\",\"year\":2020}],\"subtitles\":[{\"release_name\":\"Movie.2020.1080p\","
     "\"name\":\"SUBDL::Movie.2020\",\"lang\":\"english\",\"author\":\"subber\","
     "\"url\":\"/subtitle/1234-5678.zip\",\"subtitlePage\":\"/s/info/x\",\"season\":0,"
     "\"episode\":null,\"language\":\"EN\",\"hi\":false}]}",
     0},
    {"subdl_archive.zip", k_zip, sizeof(k_zip) - 1},
    {"netease_search.json",
     "{\"result\":{\"songs\":[{\"name\":\"Other\",\"id\":1,\"artists\":[]},"
     "{\"name\":\"Song Name\",\"id\":12345,\"artists\":[{\"name\":\"Artist A\",\"id\":9}],"
     "\"album\":{\"name\":\"Album\"},\"duration\":200000}],\"songCount\":2},\"code\":200}",
     0},
    {"netease_lyric.json",
     "{\"sgc\":false,\"lrc\":{\"version\":3,\"lyric\":\"[ar:Artist A]\\n[00:01.00]Hello\\n"
     "[00:02.50]World\\n\"},\"code\":200}",
     0},
    {"cloud_kv.json",
     "[{\"key\":\"QVM_ExternalSubtitleEnabled_user7_0_tt0111161_1_10\",\"value\":\"9\"},"
     "{\"Key\":\"QVM_ExternalSubtitleEnabled_user7_0_tt0111161_1_1\",\"Value\":\"1,2,-3\"}]",
     0},
};

// Writes name below dir; false when the file cannot be written.
inline bool write_file(const std::string &dir, const std::string &name, const void *data,
                       size_t size)
{
    std::string path = dir + "/" + name;
    // Binary mode keeps the CR LF of the subtitle and the zip bytes unchanged on every platform.
    // It also empties an existing file, so writing a name again replaces that answer while
    // routes.txt stays as it is. The directory must exist, because fopen creates none.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty answer counts as written, and data may then be null because fwrite is skipped.
    // Otherwise a short count, such as 3 of 8 bytes, is a failure.
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // because stdio buffers: on a full disk fwrite may accept the bytes, and the error shows only
    // when they are flushed here.
    return std::fclose(f) == 0 && ok;
}

// The remote video served by byte ranges: 300000 bytes of a fixed pattern.
inline std::string video_bytes()
{
    // A test can call this again to get the bytes a range request should return, without reading
    // video.bin. The OSDB hash reads 64 KiB from each end of a file; 300000 bytes leave 168928
    // between the two blocks, so they do not overlap.
    return lvsf_test::noise(300000, 12345);
}

// routes.txt and every answer file.
inline bool write_dir(const std::string &dir)
{
    // The 1 taken off is the literal's terminating null, which would otherwise become the last
    // byte of routes.txt. A failure is kept in ok and not returned at once, so the other files are
    // still tried.
    bool ok = write_file(dir, "routes.txt", k_routes, sizeof(k_routes) - 1);
    for (const answer &a : k_answers) {
        // Text entries are measured here: subtitle.srt comes to 41 bytes, with CR LF counted as
        // two.
        size_t n = a.size ? a.size : std::char_traits<char>::length(a.data);
        // The call stands before the && because the other way round one failure would skip every
        // later write.
        ok = write_file(dir, a.name, a.data, n) && ok;
    }
    std::string video = video_bytes();
    // True only if the routes, the answers and the video were all written; after false the
    // directory may be incomplete.
    return write_file(dir, "video.bin", video.data(), video.size()) && ok;
}

// Points every provider at the fixture's hosts; 0 or the first error.
inline int install_hosts()
{
    for (const host &h : k_hosts) {
        // A non-zero code ends the loop at once. Hosts set before it stay set, so after a failure
        // only some of the providers point at the fixture.
        if (int rc = lvsubfetch_set_host(h.provider, h.base_url))
            return rc;
    }
    return 0;
}

// A request that every subtitle provider can use.
inline constexpr char k_search_all[] =
    "{\"imdb_id\":\"tt0111161\",\"query\":\"Movie 2020\",\"filename\":\"Movie.2020.1080p.mkv\","
    "\"hash_osdb\":\"8e245d9679d31e12\",\"hash_shooter\":\"a;b;c;d\",\"file_size\":734003200,"
    "\"lang\":\"en,pt-br\",\"providers\":119}";

} // namespace harden_offline
