// Parse throughput of a SearchSubtitles answer with 500 entries.
#include <benchmark/benchmark.h>

#include <string>

#include "providers/lvsf_osdb_xmlrpc.h"
#include "xmlrpc_answer.h"

namespace {

// One entry in the service's shape, every value a string as the service sends.
const char *const k_entry[][2] = {
    {"MatchedBy", "moviehash"},
    {"IDSubMovieFile", "8024242"},
    {"MovieHash", "5b8f8f4e41ccb21e"},
    {"MovieByteSize", "7033732714"},
    {"IDSubtitleFile", nullptr}, // numbered per entry
    {"SubFileName", "The Tide Keeper 2019 BDRip.x264-GRP.srt"},
    {"SubActualCD", "1"},
    {"SubSize", "91543"},
    {"SubHash", "0f0e0d0c0b0a09080706050403020100"},
    {"IDSubtitle", "5224905"},
    {"SubLanguageID", "eng"},
    {"ISO639", "en"},
    {"LanguageName", "English"},
    {"SubFormat", "srt"},
    {"SubSumCD", "1"},
    {"SubAddDate", "2019-10-15 19:02:17"},
    {"SubRating", "0.0"},
    {"SubDownloadsCnt", "36200"},
    {"MovieReleaseName", " The Tide Keeper 2019 BDRip.x264-GRP"},
    {"MovieFPS", "23.976"},
    {"IDMovieImdb", "7654321"},
    {"MovieName", "The Tide Keeper &amp; the &quot;Sea&quot;"},
    {"MovieYear", "2019"},
    {"MovieKind", "movie"},
    {"UserNickName", "felix"},
    {"UserRank", "sub leecher"},
    {"SubHearingImpaired", "0"},
    {"SubHD", "1"},
    {"SeriesSeason", "0"},
    {"SeriesEpisode", "0"},
    {"SeriesIMDBParent", "0"},
    {"SubEncoding", "UTF-8"},
    {"SubDownloadLink",
     "http://dl.opensubtitles.org/en/download/src-api/vrf-19b10c54/sid-8i5c/1953766280.gz"},
    {"ZipDownloadLink", "http://dl.opensubtitles.org/en/download/src-api/vrf-f6ea0a6d/sid-8i5c/5224905"},
    {"SubtitlesLink", "http://www.opensubtitles.org/en/subtitles/5224905/sid-8i5c/the-tide-keeper-en"},
    {"QueryNumber", "0"},
};

// The values go in exactly as the table holds them, with no escaping, so a value with markup
// characters must already be written with entities, as MovieName is.
std::string search_answer(int entries)
{
    std::string list;
    for (int i = 0; i < entries; i++) {
        list += "<value><struct>\n";
        // A null value marks the field that differs between entries: entry 0 gets 1953766280 and
        // entry 499 gets 1953766779, which still fits an int.
        for (const auto &m : k_entry)
            xmlrpc_string_member(list, m[0], m[1] ? m[1] : std::to_string(1953766280 + i));
        list += "</struct></value>\n";
    }
    return xmlrpc_search_answer(list);
}

void BM_ParseSearchAnswer(benchmark::State &state)
{
    // Built once outside the timed loop. With 36 members in each entry, the parser meets 18,000
    // members in the data array.
    std::string doc = search_answer(500);
    for (auto _ : state) {
        lvsf_xv *v = lvsf_xmlrpc_parse(doc.data(), doc.size(), nullptr);
        if (!v) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(v);
        // Freeing the tree is part of the measured time. It also keeps memory level, since each
        // pass parses the same text into a new tree.
        lvsf_xv_free(v);
    }
    // Throughput is measured in XML text consumed, not in the size of the parsed tree.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(doc.size()));
    // Reports the document's length next to the rate, so that a change in the table or the entry
    // count can be told apart from a change in parser speed.
    state.counters["doc_bytes"] = static_cast<double>(doc.size());
}
BENCHMARK(BM_ParseSearchAnswer);

} // namespace
