#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string_view>
#include <sys/stat.h>

#include "encoding.h"
#include "failure.h"
#include "lvsubfetch.h"
#include "output_name.h"
#include "providers.h"
#include "search.h"
#include "text.h"
#include "video.h"

namespace fs = std::filesystem;

namespace {

const std::set<std::string> k_video_exts = {
    "3gp", "asf", "avi", "divx", "flv", "m2ts", "m4v", "mkv", "mov", "mp4",
    "mpeg", "mpg", "mts", "ogv", "rm", "rmvb", "ts", "vob", "webm", "wmv"};

struct job {
    video v;
    std::string reason; // why it cannot be read, found while collecting
};

enum class outcome { written, skipped, not_found, failed };

struct job_result {
    outcome kind;
    int code;                 // the exit code of this video alone
    std::string text;         // what follows "name: "
    int library_code;         // a library failure, for its hints
    std::string library_text; // its message as the library gave it
    std::string reason;       // why it was skipped, not found or failed ("" when written)
    std::string file, provider, language; // what was written

    job_result(outcome k, int c, std::string t, int lc = 0, std::string lt = "")
        : kind(k), code(c), text(std::move(t)), library_code(lc), library_text(std::move(lt)),
          reason(kind == outcome::written ? "" : text)
    {
    }
};

bool has_video_ext(const fs::path &p)
{
    std::string ext = ascii_lower(p.extension().string());
    return ext.size() > 1 && k_video_exts.count(ext.substr(1));
}

// The videos of a folder (and below it with recursive), in name order.
std::vector<std::string> videos_in(const std::string &dir, bool recursive, std::string &error)
{
    std::vector<std::string> found;
    std::error_code ec;
    auto take = [&](const fs::directory_entry &e) {
        std::error_code kind_ec;
        if (e.is_regular_file(kind_ec) && has_video_ext(e.path()))
            found.push_back(e.path().string());
    };
    if (recursive) {
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec))
            take(*it);
    } else {
        fs::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec))
            take(*it);
    }
    if (ec)
        error = ec.message();
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<job> collect(const options &o)
{
    std::vector<job> jobs;
    for (size_t i = 1; i < o.args.size(); i++) {
        const std::string &operand = o.args[i];
        struct stat st;
        if (!is_url(operand) && stat(operand.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string error;
            std::vector<std::string> videos = videos_in(operand, o.recursive, error);
            if (!error.empty())
                jobs.push_back({video_from(operand), error});
            else if (videos.empty())
                std::fprintf(stderr, "lvsubfetch: %s: no videos%s\n", printable(operand).c_str(),
                             o.recursive ? "" : " (--recursive takes the folders below it too)");
            for (const auto &path : videos)
                jobs.push_back({video_from(path), ""});
        } else {
            video v = video_from(operand);
            jobs.push_back({v, v.remote ? "" : unreadable_reason(operand)});
        }
    }
    return jobs;
}

// The providers a search may ask: those of --providers, or the library's
// default choice (which adds the key-holding ones), less those left out.
int allowed_providers(const options &o, int left_out)
{
    int wanted = o.providers ? provider_mask(*o.providers)
                             : LVSF_P_SHOOTER | LVSF_P_SUBHUB | LVSF_P_STREMIO_OSDB |
                                   (o.rest_key ? LVSF_P_OSDB_REST : 0) | (o.subdl_key ? LVSF_P_SUBDL : 0);
    return left_out ? wanted & ~left_out : o.providers ? wanted : 0;
}

// Adds the providers that refused for quota or rate to left_out, saying so once.
void leave_out_refusals(int &left_out)
{
    for (int bit = 1; bit <= LVSF_P_CLOUD; bit <<= 1) {
        int64_t http = lvsubfetch_provider_http_code(bit);
        bool refused = lvsubfetch_provider_status(bit) == LVSF_ST_RESTRICTED || http == 406 || http == 429;
        if (!refused || (left_out & bit))
            continue;
        left_out |= bit;
        std::string why = http == 406 || http == 429 ? "quota or rate, HTTP " + std::to_string(http)
                                                     : std::string("restricted");
        std::fprintf(stderr, "lvsubfetch: %s refused (%s); it is left out for the rest of the run\n",
                     provider_name(bit), why.c_str());
    }
}

struct run_state {
    const options &o;
    int left_out; // providers that refused for quota or rate
};

job_result library_failed(int code)
{
    return {outcome::failed, EXIT_LIBRARY, library_message(code), code, lvsubfetch_last_error()};
}

job_result get_one(run_state &s, job &j)
{
    const options &o = s.o;
    if (!j.reason.empty())
        return {outcome::failed, EXIT_IO, j.reason};
    std::string dir = o.output_dir ? *o.output_dir : j.v.remote ? "." : j.v.dir;
    std::string stem = file_stem(j.v.name);
    if (o.lang && !o.force && has_subtitle(dir, stem, *o.lang)) {
        job_result r(outcome::skipped, EXIT_OK, "skipped (has a subtitle in " + *o.lang + ")");
        r.reason = "has a subtitle in " + *o.lang;
        return r;
    }
    hash_outcome hashed = hash_for_search(j.v, o.headers);
    if (!hashed.reason.empty())
        return {outcome::failed, EXIT_IO, hashed.reason};
    if (hashed.library_code)
        return library_failed(hashed.library_code);
    int providers = allowed_providers(o, s.left_out);
    if (s.left_out && !providers)
        return {outcome::failed, EXIT_LIBRARY, "every provider asked is left out for quota or rate"};
    int rc = lvsubfetch_search_ex(search_request(o, &j.v, providers).c_str());
    leave_out_refusals(s.left_out);
    int n = lvsubfetch_result_count();
    if (n == 0 && (rc == LVSF_OK || rc == LVSF_ERR_EMPTY || rc == LVSF_ERR_NOT_FOUND))
        return {outcome::not_found, EXIT_LIBRARY, "not found"};
    if (n == 0)
        return library_failed(rc);
    if (o.pick >= n)
        return {outcome::failed, EXIT_LIBRARY,
                "--pick " + std::to_string(o.pick) + " but there are " + std::to_string(n) + " results"};
    if ((rc = lvsubfetch_download(o.pick))) {
        leave_out_refusals(s.left_out);
        return library_failed(rc);
    }
    size_t len = 0;
    const unsigned char *data = lvsubfetch_data(o.pick, &len);
    // The download may have told the real extension and language.
    std::string name = subtitle_name(stem, lvsubfetch_result_language_tag(o.pick), lvsubfetch_result_ext(o.pick));
    std::string_view received(reinterpret_cast<const char *>(data), len);
    utf8_outcome text = o.keep_encoding ? utf8_outcome{std::string(received), "", false} : subtitle_to_utf8(received);
    if (!text.note.empty())
        std::fprintf(stderr, "lvsubfetch: %s: %s%s\n", printable(j.v.name).c_str(), text.warning ? "warning: " : "",
                     text.note.c_str());
    write_outcome written = write_file(dir + "/" + name, reinterpret_cast<const unsigned char *>(text.bytes.data()),
                                       text.bytes.size(), o.force);
    if (written.code)
        return {outcome::failed, written.code, written.message};
    job_result r(outcome::written, EXIT_OK,
                 "written as " + printable(name) + " (" + std::to_string(text.bytes.size()) + " bytes)");
    r.file = dir + "/" + name;
    r.provider = provider_name(lvsubfetch_result_provider(o.pick));
    r.language = language_tag(lvsubfetch_result_language(o.pick));
    return r;
}

// Appends "name":value, value a JSON string or null for "".
void append_member(std::string &doc, const char *name, const std::string &value)
{
    if (doc.size() > 1)
        doc += ',';
    append_json_string(doc, name);
    doc += ':';
    if (value.empty())
        doc += "null";
    else
        append_json_string(doc, value);
}

void print_json_line(const job &j, const job_result &r)
{
    static const char *const k_outcomes[] = {"written", "skipped", "not_found", "failed"};
    std::string doc = "{";
    append_member(doc, "name", j.v.name);
    append_member(doc, "outcome", k_outcomes[static_cast<int>(r.kind)]);
    append_member(doc, "file", r.file);
    append_member(doc, "provider", r.provider);
    append_member(doc, "language", r.language);
    append_member(doc, "reason", r.reason);
    std::printf("%s}\n", doc.c_str());
}

} // namespace

int cmd_get(const options &o)
{
    if (o.args.size() < 2)
        return usage_error("get takes one or more videos, URLs or folders", "get");
    if (o.output_dir) {
        struct stat st;
        const char *reason = stat(o.output_dir->c_str(), &st) != 0 ? std::strerror(errno)
                             : !S_ISDIR(st.st_mode)                ? std::strerror(ENOTDIR)
                                                                   : nullptr;
        if (reason) {
            std::fprintf(stderr, "lvsubfetch: --output-dir %s: %s\n", printable(*o.output_dir).c_str(), reason);
            return EXIT_IO;
        }
    }
    std::vector<job> jobs = collect(o);
    if (jobs.empty()) {
        std::fprintf(stderr, "lvsubfetch: no videos to look for\n");
        return EXIT_LIBRARY;
    }
    run_state s{o, 0};
    bool hinted = false;
    int counts[4] = {0, 0, 0, 0};
    int last_code = EXIT_OK;
    for (size_t i = 0; i < jobs.size(); i++) {
        job_result r = get_one(s, jobs[i]);
        counts[static_cast<int>(r.kind)]++;
        last_code = r.code;
        if (o.json)
            print_json_line(jobs[i], r);
        else
            std::fprintf(r.kind == outcome::failed ? stderr : stdout, "[%zu/%zu] %s: %s%s\n", i + 1,
                         jobs.size(), printable(jobs[i].v.name).c_str(), r.kind == outcome::failed ? "failed: " : "",
                         r.text.c_str());
        std::fflush(stdout);
        // The hints of the first library failure hold for the rest of the run.
        if (r.library_code && !hinted) {
            hinted = true;
            print_hints(r.library_code, r.library_text, o);
        }
    }
    if (o.json)
        std::printf("{\"summary\":{\"videos\":%zu,\"written\":%d,\"skipped\":%d,\"not_found\":%d,\"failed\":%d}}\n",
                    jobs.size(), counts[0], counts[1], counts[2], counts[3]);
    else if (jobs.size() > 1)
        std::printf("%zu videos: %d written, %d skipped, %d not found, %d failed\n", jobs.size(), counts[0],
                    counts[1], counts[2], counts[3]);
    if (jobs.size() == 1)
        return last_code;
    return counts[2] || counts[3] ? EXIT_LIBRARY : EXIT_OK;
}
