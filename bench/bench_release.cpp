// The release-name reader and the fit over 1 MiB names of hostile shapes
// (site tags, episode forms, brackets, dashes, tags repeated), each beside a
// plain name of the same size ("abc." repeated) in the same run: ns_per_byte
// of each, and x_plain, its time over the plain name's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iterator>
#include <string>

#include "base/lvsf_release.h"
#include "base/lvsf_results.h"
#include "search/lvsf_fit.h"

namespace {

constexpr size_t k_size = 1 << 20;

const char *const k_shapes[] = {
    "www.",           // a site tag without its domain
    "www.a.com.",     // whole site tags
    "s01e01.",        // episode forms
    "1x01-",          // a double episode in parts
    "season 1 ",      // spelt-out seasons
    "[a]",            // bracketed tags
    "((((",           // unclosed brackets
    "-",              // dashes alone
    "x264-grp.",      // codec and group
    "2013.",          // years
    "1080p.bluray.",  // quality tags
    "cd1.",           // disc parts
    "a.",             // one-letter words
};

std::string repeated(const char *piece)
{
    std::string s;
    s.reserve(k_size);
    while (s.size() < k_size)
        s += piece;
    s.resize(k_size);
    return s;
}

// Seconds of one read and fit of name against a video of the same shape.
double read_and_fit(const std::string &name)
{
    const auto t0 = std::chrono::steady_clock::now();
    const lvsf_fit_request video{lvsf_read_release(name), "", 0};
    lvsf_result r{};
    std::string file = name;
    r.filename = file.data();
    lvsf_fit_results(video, true, &r, 1);
    benchmark::DoNotOptimize(r.fit_rank);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ReadHostileName(benchmark::State &state)
{
    const char *shape = k_shapes[state.range(0)];
    const std::string hostile = repeated(shape), plain = repeated("abc.");
    double hostile_s = 0, plain_s = 0;
    for (auto _ : state) {
        hostile_s += read_and_fit(hostile);
        plain_s += read_and_fit(plain);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetLabel(std::string("\"") + shape + "\" x 1 MiB");
    state.counters["ns_per_byte"] = hostile_s / n / k_size * 1e9;
    state.counters["plain_ns_per_byte"] = plain_s / n / k_size * 1e9;
    state.counters["x_plain"] = hostile_s / plain_s;
}
BENCHMARK(BM_ReadHostileName)->DenseRange(0, static_cast<int>(std::size(k_shapes)) - 1)->Unit(benchmark::kMillisecond);

} // namespace
