// Reading an 8 MiB OpenSubtitles REST search answer into results, beside a
// bare RapidJSON DOM parse of the same bytes.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <string>

#include "base/lvsf_results.h"
#include "providers/lvsf_rest.h"

namespace {

// A search answer of about 8 MiB in the service's shape.
const std::string &answer()
{
    // Built once and shared, so both benchmarks read the same bytes and neither times the
    // generation.
    static const std::string text = [] {
        std::string s = "{\"total_pages\":1,\"total_count\":0,\"per_page\":50,\"page\":1,\"data\":[";
        // A record is well under 4096 bytes, so stopping that far below 8388608 leaves room for
        // the last record and the closing brackets without passing 8 MiB.
        for (int i = 0; s.size() < 8388608 - 4096; i++) {
            std::string id = std::to_string(6712301 + i);
            if (i)
                s += ',';
            // The remainders of i vary the fields: record 0 is pt-BR, hearing impaired and without
            // a hash match, record 1 is en, not hearing impaired and with one. The accented letter
            // in the comments text is written as a JSON escape, so parsing includes decoding it.
            s += "{\"id\":\"" + id + "\",\"type\":\"subtitle\",\"attributes\":{\"subtitle_id\":\"" + id +
                 "\",\"language\":\"" + (i % 3 ? "en" : "pt-BR") +
                 "\",\"download_count\":" + std::to_string(10906 + i) +
                 ",\"new_download_count\":436,\"hearing_impaired\":" + (i % 5 ? "false" : "true") +
                 ",\"hd\":true,\"fps\":23.976,\"votes\":3,\"ratings\":8.5,\"from_trusted\":false,"
                 "\"foreign_parts_only\":false,\"upload_date\":\"2021-03-14T09:26:53Z\","
                 "\"ai_translated\":false,\"machine_translated\":false,\"nb_cd\":1,\"slug\":\"" + id +
                 "-the.tide.keeper.2019.1080p.bluray.x264-grp.srt\",\"release\":"
                 "\"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP\",\"comments\":\"Synced \\u00e0 la "
                 "main\",\"legacy_subtitle_id\":2712301,\"legacy_uploader_id\":429031,\"uploader\":"
                 "{\"uploader_id\":41158,\"name\":\"willow\",\"rank\":\"Trusted member\"},"
                 "\"feature_details\":{\"feature_id\":580760,\"feature_type\":\"Movie\",\"year\":2019,"
                 "\"title\":\"The Tide Keeper\",\"movie_name\":\"2019 - The Tide Keeper\",\"imdb_id\":"
                 "7654321,\"tmdb_id\":49521},\"url\":\"https://www.opensubtitles.com/en/subtitles/"
                 "legacy/" + id + "\",\"related_links\":[{\"label\":\"All subtitles for The Tide "
                 "Keeper\",\"url\":\"https://www.opensubtitles.com/en/movies/2019-the-tide-keeper\","
                 "\"img_url\":\"https://s9.opensubtitles.com/features/1/6/0/580760.jpg\"}],\"files\":"
                 "[{\"file_id\":" + std::to_string(7120011 + i) + ",\"cd_number\":1,\"file_name\":"
                 "\"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP." + id + ".srt\"}],"
                 "\"moviehash_match\":" + (i % 2 ? "true" : "false") + "}}";
        }
        s += "]}";
        return s;
    }();
    return text;
}

void BM_RapidJsonDom(benchmark::State &state)
{
    const std::string &text = answer();
    for (auto _ : state) {
        // A new document each time puts allocating and freeing the DOM inside the measurement.
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(doc.HasParseError());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RestParseSearch(benchmark::State &state)
{
    const std::string &text = answer();
    for (auto _ : state) {
        // Empties the results first, so that a round does not start from what the previous one
        // left; the reset is timed too.
        lvsf_reset_search();
        lvsf_found rc = lvsf_rest_parse_search(text.data(), text.size(), 2);
        benchmark::DoNotOptimize(rc);
    }
    // Read before the reset below, which would clear the count; it shows how many results the last
    // round left.
    state.counters["results"] = lvsf_result_count_internal();
    // Input bytes, as in BM_RapidJsonDom, so the two rates can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    lvsf_reset_search();
}

BENCHMARK(BM_RapidJsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestParseSearch)->Unit(benchmark::kMillisecond);

} // namespace
