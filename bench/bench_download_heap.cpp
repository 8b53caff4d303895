// Peak heap of one download per form, beside the subtitle's size. The malloc
// family of this binary is the counting one of tests/allocfail: the figure is
// the most bytes held (usable sizes of the blocks) during lvsubfetch_download,
// above what was held before it. The answers come whole from a shell backend
// in memory, so the shell's own copy is not counted; the downloaded data,
// which stays attached, is. Counters: subtitle_MiB, peak_MiB and peak_x (the
// peak over the subtitle's size; the target is at most 2.5).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_hooks.h"
#include "base/lvsf_codec.h"
#include "base/lvsf_results.h"
#include "deflate_writer.h"
#include "lvsubfetch.h"
#include "recording_http.h"
#include "subtitle_text.h"
#include "xmlrpc_answer.h"

namespace {

using lvsf_test::RecordingHttp;

constexpr double k_mib = 1048576.0;

std::string base64(const std::string &data)
{
    char *text = lvsf_base64_encode(data.data(), data.size());
    std::string s(text ? text : "");
    std::free(text);
    return s;
}

// One download form: the result the search leaves, and the answer to the
// requests whose URL holds route and whose body holds body_part, with its
// headers.
struct form {
    int provider;
    const char *link, *url, *id;
    const char *route, *body_part;
    std::string answer;
    RecordingHttp::Headers headers;
    size_t subtitle; // bytes of the downloaded subtitle
};

form hub(const std::string &text)
{
    return {LVSF_P_SUBHUB, R"({"id":"s1"})", nullptr, "s1", "/api/hub", "",
            R"([{"base64String":")" + base64(text) + R"(","extension":"srt"}])", {}, text.size()};
}

form xmlrpc(const std::string &text)
{
    std::string entry = "<value><struct>\n";
    xmlrpc_string_member(entry, "idsubtitlefile", "1953766281");
    xmlrpc_string_member(entry, "data", base64(lvsf_test::zlib_deflate(text, 31)));
    entry += "</struct></value>\n";
    return {LVSF_P_OSDB, nullptr, nullptr, "1953766281", "/xml-rpc", "DownloadSubtitles",
            xmlrpc_search_answer(entry), {}, text.size()};
}

form zip(const std::string &text, bool deflated)
{
    return {LVSF_P_SUBDL, nullptr, "https://dl.test/sub/a.zip", "1", "/sub/a.zip", "",
            lvsf_test::zip_of_one("movie.srt", text, deflated).bytes, {}, text.size()};
}

form direct(const std::string &text, bool gzip)
{
    if (!gzip)
        return {LVSF_P_STREMIO_OSDB, nullptr, "https://dl.test/file", "1", "/file", "", text, {},
                text.size()};
    return {LVSF_P_STREMIO_OSDB,   nullptr, "https://dl.test/file",
            "1",
            "/file",
            "",
            lvsf_test::zlib_deflate(text, 31),
            {{"Content-Encoding", "gzip"}},
            text.size()};
}

// The largest subtitle a SubDL archive of at most 16 MiB holds stored.
const std::string &stored_member()
{
    static const std::string text = subtitle_text().substr(0, k_subtitle_size - 256);
    return text;
}

const std::string &incompressible()
{
    static const std::string text = incompressible_text(k_subtitle_size);
    return text;
}

void run(benchmark::State &state, const form &f)
{
    lvsubfetch_shutdown();
    RecordingHttp http;
    http.set_logging(false);
    http.answer("POST", "/xml-rpc", 200,
                "<?xml version='1.0'?><methodResponse><params><param><value><struct><member>"
                "<name>status</name><value><string>200 OK</string></value></member><member>"
                "<name>token</name><value><string>t0k3n</string></value></member></struct>"
                "</value></param></params></methodResponse>",
                "LogIn");
    // Routes carry no headers: an answer with some is queued for each request.
    if (f.headers.empty())
        http.answer("ANY", f.route, 200, f.answer, f.body_part);
    if (http.install() != 0) {
        state.SkipWithError("install failed");
        return;
    }
    size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lvsf_reset_search();
        lvsf_result *r = lvsf_add_result(f.provider);
        r->link = f.link ? strdup(f.link) : nullptr;
        r->url = f.url ? strdup(f.url) : nullptr;
        r->id = strdup(f.id);
        r->ext = strdup("");
        if (!f.headers.empty())
            http.reply(200, f.answer, f.headers);
        size_t before = alloc_bytes_live();
        alloc_peak_reset();
        state.ResumeTiming();
        int rc = lvsubfetch_download(0);
        state.PauseTiming();
        size_t used = alloc_bytes_peak() - before;
        peak = used > peak ? used : peak;
        size_t len = 0;
        lvsubfetch_data(0, &len);
        if (rc != LVSF_OK || len != f.subtitle)
            state.SkipWithError(lvsubfetch_last_error());
        state.ResumeTiming();
    }
    state.counters["subtitle_MiB"] = static_cast<double>(f.subtitle) / k_mib;
    state.counters["peak_MiB"] = static_cast<double>(peak) / k_mib;
    state.counters["peak_x"] = static_cast<double>(peak) / static_cast<double>(f.subtitle);
    lvsubfetch_shutdown();
}

void BM_hub_base64_json(benchmark::State &state)
{
    static const form f = hub(subtitle_text());
    run(state, f);
}

void BM_xmlrpc_base64_gzip(benchmark::State &state)
{
    static const form cues = xmlrpc(subtitle_text());
    static const form noise = xmlrpc(incompressible());
    run(state, state.range(0) ? noise : cues);
    state.SetLabel(state.range(0) ? "incompressible" : "SRT cues");
}

void BM_zip_member(benchmark::State &state)
{
    static const form stored = zip(stored_member(), false);
    static const form deflated = zip(subtitle_text(), true);
    run(state, state.range(0) ? deflated : stored);
    state.SetLabel(state.range(0) ? "deflated" : "stored");
}

void BM_direct_url(benchmark::State &state)
{
    static const form plain = direct(subtitle_text(), false);
    static const form gzip = direct(subtitle_text(), true);
    run(state, state.range(0) ? gzip : plain);
    state.SetLabel(state.range(0) ? "Content-Encoding: gzip" : "plain");
}

} // namespace

BENCHMARK(BM_hub_base64_json)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_xmlrpc_base64_gzip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_zip_member)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_direct_url)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
