// Allocation-failure walk: every scenario runs the library's exports on the
// offline transport once to count its allocations, then once more for each
// N with the N-th allocation failing. Every run must return error codes in
// range (never crash), and after lvsubfetch_shutdown() the number of live
// blocks must be what it was before the run.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "alloc_hooks.h"
#include "harden_offline.h"
#include "lvsubfetch.h"

namespace {

const char *g_scenario = "";
// Number of the allocation that fails in the current run, 0 for none. The checks below read it to
// decide how strict to be.
long g_n;
// Set by any failed check and never cleared, so one bad run makes the whole program exit with 1.
int g_bad;

// Names the scenario and allocation to repeat, then restores the default action and raises the
// signal again, so that the process still ends by that signal and its parent sees it.
void report_signal(int sig)
{
    char msg[256];
    int n = std::snprintf(msg, sizeof msg, "allocfail: signal %d in scenario %s, failing allocation %ld\n",
                          sig, g_scenario, g_n);
    if (n > 0)
        (void)!write(2, msg, static_cast<size_t>(n));
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Any code is fine while an allocation fails; without a failure every call
// of the scenarios succeeds, which shows that they reach the real paths.
void check(int rc, const char *call)
{
    // For example, 7 passes while allocation 5 fails, but is an error when g_n is 0; -1 and 11 are
    // errors in every run.
    if (rc < 0 || rc > 10 || (g_n == 0 && rc != 0)) {
        std::fprintf(stderr, "allocfail: %s: %s returned %d (failing allocation %ld)\n", g_scenario,
                     call, rc, g_n);
        g_bad = 1;
    }
}

// filled: the text is not empty when no allocation fails.
void check_text(const char *text, const char *call, bool filled = false)
{
    // NULL is an error in every run, even while an allocation fails. An empty text is an error
    // only with filled set and g_n at 0.
    if (!text || (filled && g_n == 0 && !*text)) {
        std::fprintf(stderr, "allocfail: %s: %s returned NULL (failing allocation %ld)\n",
                     g_scenario, call, g_n);
        g_bad = 1;
    }
}

// A text that may be NULL only while an allocation fails.
void check_nullable(const char *text, const char *call)
{
    if (g_n == 0 && (!text || !*text)) {
        std::fprintf(stderr, "allocfail: %s: %s gave no text without a failing allocation\n",
                     g_scenario, call);
        g_bad = 1;
    }
}

// Reads every result, optionally downloading each one.
void read_results(bool download = false)
{
    check_text(lvsubfetch_results_json(), "results_json", true);
    int n = lvsubfetch_result_count();
    for (int i = 0; i < n; i++) {
        check_text(lvsubfetch_result_filename(i), "result_filename", true);
        check_text(lvsubfetch_result_uploader(i), "result_uploader");
        if (download)
            check(lvsubfetch_download(i), "download");
        size_t len = 0;
        // Missing data counts only after a download in a run without a failing allocation. The -1
        // is outside the range check accepts, so it is sure to be reported.
        if (!lvsubfetch_data(i, &len) && download && g_n == 0)
            check(-1, "data");
    }
    // Read a second time to cover the list as it stands after the downloads.
    check_text(lvsubfetch_results_json(), "results_json", true);
    check_text(lvsubfetch_last_error(), "last_error");
}

// Prepared before any run, so that the scenarios themselves allocate nothing.
struct context {
    std::string dir;
    std::string video_path;
    std::string video;
};

// The scenarios that use the offline transport begin here, because run_once shuts the library down
// before each run and the setup has to be made again.
void offline(const context &c)
{
    check(lvsubfetch_set_fake_http(c.dir.c_str()), "set_fake_http");
    check(harden_offline::install_hosts(), "set_host");
}

// check_hidden searches for these same strings, so a scenario that calls it must set its keys and
// password from these constants.
const char k_rest_key[] = "rest-key-1234";
const char k_subdl_key[] = "subdl-key-5678";
const char k_password[] = "pass word";

// The offline transport with both API keys and the REST login.
void offline_with_keys(const context &c)
{
    offline(c);
    check(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, k_rest_key), "set_provider_api_key");
    check(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, k_subdl_key), "set_provider_api_key");
    check(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "user7", k_password),
          "set_provider_credentials");
}

// Neither key nor the password shows in the last error or in what the
// offline transport recorded.
void check_hidden(const char *step)
{
    // A null text is skipped: it shows nothing, and whether it may be null is not judged here.
    for (const char *text : {lvsubfetch_last_error(), lvsubfetch_fake_last_url(),
                             lvsubfetch_fake_last_body(), lvsubfetch_fake_last_headers_json()}) {
        for (const char *secret : {k_rest_key, k_subdl_key, k_password}) {
            if (text && std::strstr(text, secret)) {
                std::fprintf(stderr, "allocfail: %s: %s shows %s (failing allocation %ld)\n",
                             g_scenario, step, secret, g_n);
                g_bad = 1;
            }
        }
    }
}

void extended_search(const context &c)
{
    offline_with_keys(c);
    check(lvsubfetch_search_ex(harden_offline::k_search_all), "search_ex");
    read_results(true);
}

void legacy_search(const context &c)
{
    offline_with_keys(c);
    check(lvsubfetch_search("a;b;c;d", "8e245d9679d31e12", 734003200, "Movie.2020.1080p.mkv",
                            "en,zh-cn", LVSF_P_SHOOTER | LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST),
          "search");
    read_results(true);
}

void cloud(const context &c)
{
    offline_with_keys(c);
    lvsubfetch_arm_writes(1);
    check(lvsubfetch_cloud_set_enabled("user7", 0, "tt0111161", 1, 1, "1,2,-3"), "cloud_set_enabled");
    char csv[64];
    check(lvsubfetch_cloud_get_enabled("user7", 0, "tt0111161", 1, 1, csv, sizeof csv),
          "cloud_get_enabled");
    // The mask 96 sets two bits, 64 and 32, so one search covers two providers; 64 alone is what
    // the SubDL step in secrets sends.
    check(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"lang\":\"en\",\"providers\":96}"),
          "search_ex");
    char url[512];
    // After a failed search the count may be 0, and then nothing is shared. The count is asked for
    // again on each pass.
    for (int i = 0; i < lvsubfetch_result_count(); i++)
        check(lvsubfetch_cloud_share(i, "tt0111161", 1, 2, url, sizeof url), "cloud_share");
}

// A key or password that runs out of memory while it is set is refused, never
// kept unregistered: what goes out with it is masked.
void secrets(const context &c)
{
    offline_with_keys(c);
    check(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":16}"), "search_ex");
    // Checked after each step rather than once at the end, so that the message names the step that
    // showed the secret.
    check_hidden("REST search");
    // A search cut short by a failing allocation may leave no results, so index 0 is used only
    // when it exists.
    if (lvsubfetch_result_count() > 0)
        check(lvsubfetch_download(0), "download");
    check_hidden("REST download");
    check(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":64}"), "search_ex");
    check_hidden("SubDL search");
}

void frame(const context &c)
{
    offline(c);
    check(lvsubfetch_set_user_agent("Shell/1.0 (allocfail)"), "set_user_agent");
    check(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key-1234"), "set_provider_api_key");
    check(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key-5678"), "set_provider_api_key");
    check(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "user", "pass word"),
          "set_provider_credentials");
    check_text(lvsubfetch_lang_to_osdb("en,pt-br,zh-cn,xx"), "lang_to_osdb", true);
    check_text(lvsubfetch_lang_to_rest("en,pt-br,zh-cn,xx"), "lang_to_rest", true);
    check_text(lvsubfetch_host(LVSF_P_CLOUD), "host");
    check_text(lvsubfetch_fake_last_headers_json(), "fake_last_headers_json");
}

void lyrics(const context &c)
{
    offline(c);
    check(lvsubfetch_search_by_title("03. Song Name (feat. Someone)", "Artist A, Artist B", "en"),
          "search_by_title");
    // Nothing is downloaded here, so read_results accepts entries without data.
    read_results();
    check_text(lvsubfetch_fake_last_url(), "fake_last_url", true);
    check_text(lvsubfetch_fake_last_body(), "fake_last_body");
    check_text(lvsubfetch_fake_last_headers_json(), "fake_last_headers_json");
}

void hashing(const context &c)
{
    check_nullable(lvsubfetch_hash_opensubtitles(c.video_path.c_str()), "hash_opensubtitles");
    check_nullable(lvsubfetch_hash_shooter(c.video_path.c_str()), "hash_shooter");
    int64_t size = lvsubfetch_file_size(c.video_path.c_str());
    // A failing allocation excuses only the answer -1. Any other wrong size is an error in every
    // run.
    if (size != static_cast<int64_t>(c.video.size()) && (g_n == 0 || size != -1))
        check(-1, "file_size");
    const std::string &bytes = c.video;
    char hex[256];
    // Passes the first and the last 64 KiB. The video must hold at least 65536 bytes, or the
    // second pointer would lie before its start.
    check(lvsubfetch_hash_opensubtitles_chunks(bytes.data(), 65536, bytes.data() + bytes.size() - 65536,
                                               65536, static_cast<int64_t>(bytes.size()), hex,
                                               sizeof hex),
          "hash_opensubtitles_chunks");
    const char *b = bytes.data();
    // Four adjacent blocks from offsets 0 to 12288, so 16384 bytes are read. The digests are not
    // compared with known values; only the return codes are checked.
    check(lvsubfetch_hash_shooter_chunks(b, 4096, b + 4096, 4096, b + 8192, 4096, b + 12288, 4096,
                                         static_cast<int64_t>(bytes.size()), "video.bin", hex,
                                         sizeof hex),
          "hash_shooter_chunks");
}

void hub(const context &c)
{
    offline(c);
    check(lvsubfetch_search_subhub(2, "Movie 2020", 0, "en,fr"), "search_subhub");
    read_results();
    // These results are left unread, so the next search follows directly on this one.
    check(lvsubfetch_search_subhub(4, "tt0111161", 0, nullptr), "search_subhub");
    check(lvsubfetch_search_subhub(1, "8e245d9679d31e12", 734003200, "pt-br"), "search_subhub");
    read_results();
}

void remote_hash(const context &c)
{
    offline(c);
    char out[512];
    // Once without extra headers, then with a header list in the array form.
    check(lvsubfetch_hash_http_url("https://video.test/v.mkv", nullptr, 3, out, sizeof out),
          "hash_http_url");
    check(lvsubfetch_hash_http_url("https://video.test/v.mkv", "[\"Cookie: a=1\"]", 2, out,
                                   sizeof out),
          "hash_http_url");
}

// A named walk. run should make the same allocations each time it is called, because the N-th one
// in one run is taken to be the N-th in the next. It must also free whatever it allocates itself,
// or run_once reports a leak.
struct scenario {
    const char *name;
    void (*run)(const context &c);
};

const scenario k_scenarios[] = {
    {"frame", frame},
    {"secrets", secrets},
    {"extended search", extended_search},
    {"legacy search", legacy_search},
    {"cloud", cloud},
    {"lyrics", lyrics},
    {"hashing", hashing},
    {"hub", hub},
    {"remote hash", remote_hash},
};

// Builds the directory and the video bytes once for all scenarios, outside any counted run. If
// that fails it exits with 2, which sets a broken setup apart from the 1 of a failed check.
context make_context()
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/lvsf-allocfail-XXXXXX";
    if (!mkdtemp(tmpl) || !harden_offline::write_dir(tmpl)) {
        std::perror("allocfail: cannot prepare the offline directory");
        std::exit(2);
    }
    context c;
    c.dir = tmpl;
    c.video_path = c.dir + "/video.bin";
    c.video = harden_offline::video_bytes();
    return c;
}

// One run with the n-th allocation failing (0: none); the allocations counted.
long run_once(const scenario &s, const context &c, long n, bool *reached)
{
    g_n = n;
    // Shut down before the baseline is read, so that blocks held from earlier work are not charged
    // to this run.
    lvsubfetch_shutdown();
    long before = alloc_live();
    alloc_arm(n);
    s.run(c);
    // Disarmed before the second shutdown, so that cleaning up is neither counted nor made to
    // fail. alloc_failed must be read before the next alloc_arm clears it.
    long count = alloc_disarm();
    *reached = alloc_failed() != 0;
    lvsubfetch_shutdown();
    long after = alloc_live();
    // Any difference is reported; a negative number means the run freed more blocks than it
    // allocated.
    if (after != before) {
        std::fprintf(stderr, "allocfail: %s: %ld block(s) leaked with allocation %ld failing\n",
                     s.name, after - before, n);
        g_bad = 1;
    }
    return count;
}

} // namespace

int main()
{
    // Installed before any scenario, so that a crash is reported with the run it happened in.
    std::signal(SIGSEGV, report_signal);
    std::signal(SIGABRT, report_signal);
    std::signal(SIGBUS, report_signal);
    std::signal(SIGFPE, report_signal);
    // Line buffering puts out each finished scenario's line at once, so it is not lost if a later
    // one crashes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    context c = make_context();
    long total = 0;
    for (const scenario &s : k_scenarios) {
        // Set before the first run, because the checks and the signal handler print it.
        g_scenario = s.name;
        bool reached = false;
        long count = run_once(s, c, 0, &reached);
        long runs = 1;
        // Walk N until a run no longer reaches its N-th allocation.
        for (long n = 1;; n++) {
            // The walk goes by the reached flag and not by count, since a failure can change which
            // allocations follow. With 5 allocations, N from 1 to 5 is reached and 6 is not, so
            // runs ends at 7 with the counting run included.
            run_once(s, c, n, &reached);
            runs++;
            if (!reached)
                break;
        }
        std::printf("%-16s %6ld allocations, %6ld runs\n", s.name, count, runs);
        total += runs;
    }
    std::printf("allocation-failure runs: %ld%s\n", total, g_bad ? " (FAILURES)" : "");
    // The path is the fixed template with its X characters filled in, so it holds no quote that
    // could end the quoted argument early.
    std::string cleanup = "rm -rf '" + c.dir + "'";
    (void)!std::system(cleanup.c_str());
    return g_bad ? 1 : 0;
}
