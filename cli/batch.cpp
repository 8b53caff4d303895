#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "choose.h"
#include "encoding.h"
#include "exit_code.h"
#include "failure.h"
#include "interrupt.h"
#include "lvsubfetch.h"
#include "nothing_found.h"
#include "options.h"
#include "output_name.h"
#include "progress.h"
#include "providers.h"
#include "search.h"
#include "speech_fit.h"
#include "text.h"
#include "time_limit.h"
#include "tracks.h"
#include "video.h"
#include "walk.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t k_kept_seconds = 30LL * 86400; // how long the memory of nothing found keeps a search

struct job {
    video v;
    std::string shown;  // its name in lines: the path below the folder argument, else the file name
    std::string subdir; // its folder below --output-dir: the folder argument's name and the path below
    std::string reason; // why it cannot be read, found while collecting
};

enum class outcome { written, skipped, not_found, failed, planned };

struct job_result {
    outcome kind;
    int code;                 // the exit code of this subtitle alone
    std::string text;         // what follows "name: "
    int library_code;         // a library failure, for its hints
    std::string library_text; // its message as the library gave it
    std::string reason;       // why it was skipped, not found or failed ("" when written)
    std::string file, provider, language; // what was written, or the language of what is there
    std::string label;        // the language asked for, in a run that asks several; else ""
    subtitle_fit fit;         // with --sync, of what was written when measured was
    bool measured = false, shifted = false;
    std::string asked;        // the language asked for as --lang spells it; "" without --lang
    std::vector<size_t> slots; // the slots it is for
    bool no_space = false;    // the write failed for want of space

job_result(outcome k, int c, std::string t, int lc = 0, std::string lt = "")
        : kind(k), code(c), text(std::move(t)), library_code(lc), library_text(std::move(lt)),
          reason(kind == outcome::written ? "" : text)
    {
    }
};

// A subtitle wanted for each video.
struct slot {
    std::string code;              // the language as --lang gives it ("pt-BR|pt"); "" none
    std::vector<std::string> tags; // the languages its results may have, the first preferred; none: any known one
};

struct run_state {
    const options &o;
    std::vector<slot> slots;
    choice_rules rules;
    int left_out = 0;                           // providers that refused or were down
    std::map<std::string, std::string> written; // the paths this run wrote, with the video of each
    std::vector<std::string> left_out_why;      // "subhub is down (HTTP 500)", one per provider left out
    bool ended = false;                         // no provider is left for the videos still to do
    nothing_found memory;                       // empty path: not used
    std::map<std::string, std::vector<std::string>> listings; // the folder_names of each folder, read once
    int64_t now = 0, retry_after = 86400;
};

std::string joined(const std::string &a, const std::string &b)
{
    return a.empty() ? b : b.empty() ? a : a + "/" + b;
}

// The real path of path (links, "." and ".." resolved); "" when it has none.
std::string real_path(const std::string &path)
{
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? "" : real.string();
}

// The name a folder argument keeps below --output-dir: its last part, or
// that of its real path for "." and ".."; "" for the root.
std::string folder_name(const std::string &dir)
{
    std::string trimmed = dir.substr(0, dir.find_last_not_of('/') + 1);
    std::string last = trimmed.substr(trimmed.rfind('/') + 1);
    if (!last.empty() && last != "." && last != "..")
        return last;
    return fs::path(real_path(dir)).filename().string();
}

// The folder part of a path below a folder argument, "" for none.
std::string folder_of(const std::string &below)
{
    size_t slash = below.rfind('/');
    return slash == std::string::npos ? "" : below.substr(0, slash);
}

// The videos to look for; a folder below an argument that cannot be read is
// told and counted in unreadable.
std::vector<job> collect(const options &o, int &unreadable)
{
    std::vector<job> jobs;
    for (size_t i = 1; i < o.args.size(); i++) {
        const std::string &operand = o.args[i];
        struct stat st;
        if (!is_url(operand) && stat(operand.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::vector<found_video> videos;
            std::vector<folder_error> errors;
            left_out skipped;
            walk(operand, "", o.recursive, videos, errors, skipped);
            if (o.verbose && (skipped.hidden || skipped.system || skipped.sample))
                std::fprintf(stderr, "lvsubfetch: %s: left out %d hidden, %d system folders, %d samples\n",
                             printable(operand).c_str(), skipped.hidden, skipped.system, skipped.sample);
            std::sort(videos.begin(), videos.end(),
                      [](const found_video &a, const found_video &b) { return a.path < b.path; });
            for (const folder_error &e : errors) {
                if (e.dir == operand) {
                    video v = video_from(operand);
                    jobs.push_back({v, v.name, "", e.reason});
                    continue;
                }
                unreadable++;
                std::fprintf(stderr, "lvsubfetch: %s: %s; the videos in it are left out\n", printable(e.dir).c_str(),
                             e.reason.c_str());
            }
            if (videos.empty() && errors.empty())
                std::fprintf(stderr, "lvsubfetch: %s: no videos%s\n", printable(operand).c_str(),
                             o.recursive ? "" : " (--recursive takes the folders below it too)");
            std::string name = folder_name(operand);
            for (const auto &f : videos)
                jobs.push_back({video_from(f.path), f.below, joined(name, folder_of(f.below)), ""});
        } else {
            video v = video_from(operand);
            jobs.push_back({v, v.name, "", v.remote ? "" : unreadable_reason(operand)});
        }
    }
    return jobs;
}

// The providers a search may ask: those of --providers, or the library's
// default choice (which adds the key-holding ones), less those left out.
int allowed_providers(const options &o, int left_out)
{
    int wanted = o.providers ? provider_mask(*o.providers)
                             : LVSF_P_DEFAULT | (o.rest_key ? LVSF_P_OSDB_REST : 0) | (o.subdl_key ? LVSF_P_SUBDL : 0);
    return left_out ? wanted & ~left_out : o.providers ? wanted : 0;
}

// Adds the providers that refused for quota or rate, or that gave no answer
// or an unexpected status, to s.left_out, saying so once. A call that was
// cancelled (Ctrl-C) leaves none out: their silence was the program's doing.
void leave_out_failing(run_state &s)
{
    unanswered_mask unanswered = unanswered_providers();
    if (lvsubfetch_was_cancelled())
        return;
    for (int bit = 1; bit <= LVSF_P_CLOUD; bit <<= 1) {
        int64_t http = lvsubfetch_provider_http_code(bit);
        int status = lvsubfetch_provider_status(bit);
        bool refused = status == LVSF_ST_RESTRICTED || http == 406 || http == 429;
        bool down = status == LVSF_ST_DOWN || (unanswered.any & bit);
        if ((!refused && !down) || (s.left_out & bit))
            continue;
        s.left_out |= bit;
        std::string what = provider_name(bit);
        if (refused)
            what += http == 406 || http == 429 ? " refused (quota or rate, HTTP " + std::to_string(http) + ")"
                                               : std::string(" refused (restricted)");
        else if ((unanswered.out_of_time & bit) && s.o.timeout > 0)
            what += " gave no answer in " + std::to_string(s.o.timeout) + " s";
        else
            what += status == LVSF_ST_DOWN && http ? " is down (HTTP " + std::to_string(http) + ")"
                                                   : std::string(" is down (no answer)");
        std::fprintf(stderr, "lvsubfetch: %s; it is left out for the rest of the run\n", what.c_str());
        s.left_out_why.push_back(what);
    }
}

// Says that no provider is left for the videos still to do, and why; the run ends.
void end_run(run_state &s, bool others_cannot_search)
{
    std::string why;
    for (const std::string &w : s.left_out_why)
        why += (why.empty() ? "" : "; ") + w;
    std::fprintf(stderr, "lvsubfetch: no provider left for this run: %s%s\n", why.c_str(),
                 others_cannot_search ? "; the others asked cannot search by what the videos give" : "");
    s.ended = true;
}

job_result library_failed(int code)
{
    // The library's message is copied into the result now, because later library calls may replace
    // it before the hints are printed.
    return {outcome::failed, EXIT_LIBRARY, library_message(code), code, lvsubfetch_last_error()};
}

// A path as a key of the names this run wrote: its folder's real path and its name.
std::string written_key(const std::string &dir, const std::string &name)
{
    std::string real = real_path(dir);
    return (real.empty() ? dir : real) + "/" + name;
}

// What gives the video the subtitle of want: a subtitle beside it in one of
// its languages (not one this run wrote, nor one of forced lines only), a
// subtitle of unknown language (written when none of the languages asked was
// found), without --lang any subtitle, or a subtitle track inside a local
// video. Fills r's reason and language; false when nothing does.
bool already_held(const run_state &s, const job &j, const std::string &dir,
                  const std::vector<subtitle_there> &there, const slot &want, job_result &r)
{
    auto held_by = [&](const std::string &why, const std::string &language) {
        r.reason = why;
        r.text = "skipped (" + why + ")";
        r.language = language == "und" ? "" : language;
        return true;
    };
    for (const subtitle_there &sub : there) {
        if (sub.forced || s.written.count(written_key(dir, sub.name)))
            continue;
        if (want.tags.empty())
            return held_by("has a subtitle: " + printable(sub.name), sub.tag);
        if (std::find(want.tags.begin(), want.tags.end(), sub.tag) != want.tags.end())
            return held_by("has a subtitle in " + (want.tags.size() > 1 ? sub.tag : want.code), sub.tag);
    }
    for (const subtitle_there &sub : there)
        if (sub.tag == "und" && !sub.forced && !s.written.count(written_key(dir, sub.name)))
            return held_by("has a subtitle of unknown language, " + printable(sub.name) + ", taken when none in " +
                               want.code + " was found",
                           "und");
    for (const std::string &tag : want.tags)
        if (!j.v.remote && has_subtitle_track(j.v.source, tag))
            return held_by("has a subtitle track in " + (want.tags.size() > 1 ? tag : want.code), tag);
    return false;
}

bool no_space(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// How --sync measured the subtitle to write: what the line tells, and its fit
// when it was measured (shifted by it when shift).
struct measurement {
    std::string text;
    const subtitle_fit *fit = nullptr;
    bool shift = false;
};

// Writes the downloaded subtitle of result index; note (of a result of unknown
// language) and what --sync measured end the line.
job_result write_download(run_state &s, const job &j, const std::string &dir, const std::string &stem, int index,
                          const std::string &note, const measurement &synced = {})
{
    const options &o = s.o;
    size_t len = 0;
    const unsigned char *data = lvsubfetch_data(index, &len);
    // The download may have told the real extension and language.
    std::string name = subtitle_name(stem, lvsubfetch_result_language_tag(index), lvsubfetch_result_ext(index));
    std::string_view received(reinterpret_cast<const char *>(data), len);
    utf8_outcome text = o.keep_encoding ? utf8_outcome{std::string(received), "", false} : subtitle_to_utf8(received);
    if (!text.note.empty())
        std::fprintf(stderr, "lvsubfetch: %s: %s%s\n", printable(j.shown).c_str(), text.warning ? "warning: " : "",
                     text.note.c_str());
    if (synced.shift) {
        const unsigned char *shifted = nullptr;
        size_t shifted_len = 0;
        if (int rc = lvsubfetch_sync_shift(reinterpret_cast<const unsigned char *>(text.bytes.data()),
                                           text.bytes.size(), synced.fit->offset_ms, synced.fit->ratio, &shifted,
                                           &shifted_len))
            return library_failed(rc);
        text.bytes.assign(reinterpret_cast<const char *>(shifted), shifted_len);
    }
    if (o.output_dir)
        if (std::string error = make_folders(*o.output_dir, j.subdir); !error.empty()) {
            job_result r{outcome::failed, EXIT_IO, "cannot write below --output-dir: " + error};
            r.no_space = no_space(errno);
            return r;
        }
    std::string key = written_key(dir, name);
    if (auto other = s.written.find(key); other != s.written.end())
        return {outcome::failed, EXIT_EXISTS,
                printable(dir + "/" + name) + " was written for " + printable(other->second) +
                    " in this run; it is left alone"};
    write_outcome written = write_file(dir + "/" + name, reinterpret_cast<const unsigned char *>(text.bytes.data()),
                                       text.bytes.size(), o.force);
    if (written.code) {
        job_result r{outcome::failed, written.code, written.message};
        r.no_space = no_space(written.error);
        return r;
    }
    s.written[key] = j.v.source;
    std::string language = lvsubfetch_result_language_tag(index);
    job_result r(outcome::written, EXIT_OK,
                 "written as " + printable(name) + " (" + std::to_string(text.bytes.size()) + " bytes)" +
                     (language == "und" ? note : "") + synced.text);
    if (synced.fit) {
        r.fit = *synced.fit;
        r.measured = true;
        r.shifted = synced.shift;
    }
    r.file = dir + "/" + name;
    r.provider = provider_name(lvsubfetch_result_provider(index));
    r.language = language;
    return r;
}

// Failures of a download after which another result may do: refused, quota,
// not found, empty, unreadable.
bool another_may_do(int code)
{
    return code == LVSF_ERR_RESTRICTED || code == LVSF_ERR_HTTP || code == LVSF_ERR_NOT_FOUND ||
           code == LVSF_ERR_EMPTY || code == LVSF_ERR_PARSE;
}

constexpr size_t k_tries = 3; // results tried for one subtitle

// --sync: of the results downloaded (best-ranked first), writes the one that
// fits the video's speech best, shifted when it is off; the first, as it is,
// when none fits or the speech cannot be measured.
job_result write_synced(run_state &s, const job &j, const std::string &dir, const std::string &stem,
                        const std::vector<int> &downloaded, const std::string &note)
{
    quiet_ffmpeg_log();
    if (int rc = lvsubfetch_sync_video(j.v.source.c_str())) {
        if (interrupted())
            return {outcome::failed, EXIT_INTERRUPTED, "interrupted"};
        return write_download(s, j, dir, stem, downloaded[0], note,
                              {"; not measured: " + library_message(rc) + "; written as ranked"});
    }
    std::vector<measured_result> measured = measure_results(downloaded);
    size_t best = best_fitting(measured);
    std::string of = std::to_string(measured.size()) + " measured";
    if (best == measured.size()) {
        double top = 0;
        for (const measured_result &m : measured)
            top = m.code == LVSF_OK && m.fit.score > top ? m.fit.score : top;
        return write_download(s, j, dir, stem, downloaded[0], note,
                              {"; none of " + of + " fits the speech (best score " + number_text(top, 3) +
                               "); written as ranked, not shifted",
                               measured[0].code ? nullptr : &measured[0].fit});
    }
    const subtitle_fit &fit = measured[best].fit;
    std::string how =
        best ? "; result " + std::to_string(measured[best].index) + " fits best of " + of + " (score " +
                   number_text(fit.score, 3) + "; the best-ranked " +
                   (measured[0].code ? "has no cues" : "scores " + number_text(measured[0].fit.score, 3)) + ")"
             : "; fits (score " + number_text(fit.score, 3) + ")";
    how += worth_shifting(fit) ? ", " + shift_text(fit) : ", in sync (off by " + seconds_text(fit.offset_ms) + ")";
    return write_download(s, j, dir, stem, measured[best].index, note, {how, &fit, worth_shifting(fit)});
}

// Downloads and writes the first of pool that downloads, trying up to k_tries;
// with --sync downloads each of those, writing the one that fits best. A
// failure is told by the provider's message.
job_result fetch(run_state &s, const job &j, const std::string &dir, const std::string &stem,
                 const std::vector<int> &pool, const std::string &note)
{
    int rc = LVSF_OK, provider = 0;
    std::vector<int> downloaded;
    for (size_t c = 0; c < pool.size() && c < k_tries && !interrupted(); c++) {
        int index = pool[c];
        if ((rc = lvsubfetch_download(index)) == LVSF_OK && !s.o.sync)
            return write_download(s, j, dir, stem, index, note);
        if (rc == LVSF_OK) {
            downloaded.push_back(index);
            continue;
        }
        leave_out_failing(s);
        provider = lvsubfetch_result_provider(index);
        bool last = !another_may_do(rc) || c + 1 == pool.size() || c + 1 == k_tries;
        if (last && downloaded.empty())
            break;
        std::fprintf(stderr, "lvsubfetch: %s: result %d (%s, %s) skipped: %s%s\n", printable(j.shown).c_str(),
                     index, provider_name(provider), printable(lvsubfetch_result_filename(index)).c_str(),
                     provider_failure_message(provider, rc).c_str(), last ? "" : "; trying the next");
        if (last)
            break;
    }
    if (!downloaded.empty() && !interrupted())
        return write_synced(s, j, dir, stem, downloaded, note);
    return {outcome::failed, EXIT_LIBRARY, provider_failure_message(provider, rc), rc, lvsubfetch_last_error()};
}

std::string listed(const std::vector<slot> &slots, const std::vector<size_t> &which)
{
    std::string text;
    for (size_t k : which)
        text += (text.empty() ? "" : ", ") + slots[k].code;
    return text;
}

// Marks r as the subtitle of the slots which; in a run that asks several
// languages the lines name them, and what was not written takes the language
// of a slot that has one.
void labelled(job_result &r, const run_state &s, const std::vector<size_t> &which)
{
    r.slots = which;
    r.asked = listed(s.slots, which);
    if (s.slots.size() > 1)
        r.label = r.asked;
    if (r.language.empty() && which.size() == 1 && s.slots[which[0]].tags.size() == 1 && r.kind != outcome::skipped)
        r.language = s.slots[which[0]].tags[0];
}

// The results of the first language of want that has some.
std::vector<int> pool_of(const slot &want, const choice_rules &rules)
{
    if (want.tags.empty())
        return candidates("", rules);
    for (const std::string &tag : want.tags)
        if (std::vector<int> pool = candidates(tag, rules); !pool.empty())
            return pool;
    return {};
}

// The subtitles of the open slots from the results of the video's search;
// any_held: a slot already has its subtitle.
void choose_and_fetch(run_state &s, const job &j, const std::string &dir, const std::string &stem,
                      const std::vector<size_t> &open, bool any_held, std::vector<job_result> &out)
{
    const options &o = s.o;
    int n = lvsubfetch_result_count();
    if (o.pick >= 0) {
        if (o.pick >= n)
            out.push_back({outcome::failed, EXIT_LIBRARY,
                           "--pick " + std::to_string(o.pick) + " but there are " + std::to_string(n) + " results"});
        else
            out.push_back(fetch(s, j, dir, stem, {o.pick}, ""));
        labelled(out.back(), s, open);
        return;
    }
    std::vector<std::vector<int>> pools;
    bool any = false;
    for (size_t k : open) {
        pools.push_back(pool_of(s.slots[k], s.rules));
        any = any || !pools.back().empty();
    }
    std::string asked = listed(s.slots, open);
    bool ruled = o.hi || o.no_hi || o.match;
    std::string why = asked.empty() ? " (" + std::to_string(n) + " results, none accepted)"
                                    : " in " + asked + " (" + std::to_string(n) + " results in other languages" +
                                          (ruled ? " or not accepted)" : ")");
    if (!any) {
        // A result of unknown language only when no language asked for has
        // one, there or in the results: a later run then finds the same.
        std::vector<int> unknown = any_held ? std::vector<int>{} : candidates("und", s.rules);
        if (unknown.empty())
            out.push_back({outcome::not_found, EXIT_LIBRARY, "not found" + why});
        else
            out.push_back(fetch(s, j, dir, stem, unknown,
                                asked.empty() ? ", of unknown language: no result of a known one"
                                              : ", of unknown language: no result in " + asked));
        labelled(out.back(), s, open);
        return;
    }
    for (size_t k = 0; k < open.size() && !interrupted(); k++) {
        job_result r = pools[k].empty()
                           ? job_result{outcome::not_found, EXIT_LIBRARY, "not found in " + s.slots[open[k]].code}
                           : fetch(s, j, dir, stem, pools[k], "");
        labelled(r, s, {open[k]});
        out.push_back(r);
        if (r.no_space)
            return;
    }
}

// Why no subtitle can be written in dir, "" when one can: the folder, or the
// nearest one above it when it is yet to be made below --output-dir.
std::string unwritable(const std::string &dir)
{
    fs::path at = dir;
    std::error_code ec;
    while (!fs::exists(at, ec) && at.has_parent_path() && at.parent_path() != at)
        at = at.parent_path();
    if (access(at.c_str(), W_OK | X_OK) == 0)
        return "";
    return "cannot write in " + printable(at.string()) + ": " + std::strerror(errno) +
           "; --output-dir DIR writes the subtitles elsewhere";
}

// The slots in the memory of searches that found nothing within
// --retry-after, told as skipped and taken out of open.
void remembered(run_state &s, const job &j, int providers, std::vector<size_t> &open, std::vector<job_result> &out)
{
    if (s.memory.path.empty() || j.v.hash_osdb.empty() || s.o.force)
        return;
    std::erase_if(open, [&](size_t k) {
        auto at = s.memory.found.find(nothing_found_key(j.v, s.slots[k].code, providers, s.o.hosts));
        if (at == s.memory.found.end() || s.now - at->second >= s.retry_after)
            return false;
        char day[32];
        time_t when = static_cast<time_t>(at->second);
        std::strftime(day, sizeof day, "%Y-%m-%d %H:%M UTC", std::gmtime(&when));
        std::string why = std::string("nothing found on ") + day + "; searched again after --retry-after";
        job_result r{outcome::skipped, EXIT_OK, "skipped (" + why + ")"};
        r.reason = why;
        labelled(r, s, {k});
        out.push_back(r);
        return true;
    });
}

// Whether every provider asked answered the last search: only then is
// "nothing found" worth remembering.
bool all_answered(int left_out_before, int left_out_after)
{
    if (left_out_before != left_out_after)
        return false;
    for (int bit = 1; bit <= LVSF_P_CLOUD; bit <<= 1) {
        int status = lvsubfetch_provider_status(bit);
        if (status != LVSF_ST_NOT_QUERIED && status != LVSF_ST_WORKING && status != LVSF_ST_EMPTY)
            return false;
    }
    return true;
}

// Notes in the memory the slots that found nothing, and forgets those that found something.
void remember(run_state &s, const job &j, int providers, bool answered, const std::vector<job_result> &results)
{
    if (s.memory.path.empty() || j.v.hash_osdb.empty())
        return;
    for (const job_result &r : results)
        for (size_t k : r.slots) {
            std::string key = nothing_found_key(j.v, s.slots[k].code, providers, s.o.hosts);
            if (r.kind == outcome::not_found && answered) {
                s.memory.found[key] = s.now;
                s.memory.changed = true;
            } else if (r.kind == outcome::written && s.memory.found.erase(key)) {
                s.memory.changed = true;
            }
        }
}

// The results of a dry run for the open slots: what would be searched and the name it would be written as.
void planned(const run_state &s, const std::string &dir, const std::string &stem, const std::vector<size_t> &open,
             std::vector<job_result> &out)
{
    for (size_t k : open) {
        const slot &want = s.slots[k];
        std::string name = want.tags.empty() ? stem + ".LANG.srt" : subtitle_name(stem, want.tags[0], "srt");
        std::string others;
        for (size_t t = 1; t < want.tags.size(); t++)
            others += ", else " + subtitle_name(stem, want.tags[t], "srt");
        job_result r{outcome::planned, EXIT_OK, "would search and write " + printable(name) + others};
        r.reason = "dry run";
        r.file = want.tags.empty() ? "" : dir + "/" + name;
        labelled(r, s, {k});
        out.push_back(r);
    }
}

std::vector<job_result> get_one(run_state &s, job &j)
{
    const options &o = s.o;
    if (!j.reason.empty())
        return {{outcome::failed, EXIT_IO, j.reason}};
    std::string dir = o.output_dir ? joined(*o.output_dir, j.subdir) : j.v.remote ? "." : j.v.dir;
    std::string stem = file_stem(j.v.name);
    // A folder is read once a run: what this run writes in it never holds a video's subtitle anyway.
    auto listing = s.listings.find(dir);
    if (!o.force && listing == s.listings.end())
        listing = s.listings.emplace(dir, folder_names(dir)).first;
    std::vector<subtitle_there> there;
    if (!o.force)
        there = subtitles_there(dir, listing->second, stem);
    std::vector<job_result> out;
    std::vector<size_t> open;
    for (size_t k = 0; k < s.slots.size(); k++) {
        job_result r{outcome::skipped, EXIT_OK, ""};
        if (o.force || !already_held(s, j, dir, there, s.slots[k], r)) {
            open.push_back(k);
            continue;
        }
        labelled(r, s, {k});
        out.push_back(r);
    }
    if (open.empty())
        return out;
    bool any_held = !out.empty();
    // Nothing is fetched that cannot be written.
    if (std::string why = unwritable(dir); !why.empty())
        return {{outcome::failed, EXIT_IO, why}};
    for (size_t k : open)
        if (!s.slots[k].tags.empty())
            if (write_outcome refused = write_refusal(dir + "/" + subtitle_name(stem, s.slots[k].tags[0], "srt"),
                                                      o.force);
                refused.code)
                return {{outcome::failed, refused.code, refused.message}};
    // A dry run reads no remote video.
    if (o.dry_run && j.v.remote) {
        planned(s, dir, stem, open, out);
        return out;
    }
    hash_outcome hashed = hash_for_search(j.v, o.headers);
    if (interrupted())
        return out;
    if (!hashed.reason.empty())
        return {{outcome::failed, EXIT_IO, hashed.reason}};
    if (std::string refused = refusal(j.v, hashed); !refused.empty())
        return {{outcome::failed, EXIT_LIBRARY, refused}};
    if (hashed.library_code)
        return {library_failed(hashed.library_code)};
    int providers = allowed_providers(o, s.left_out);
    remembered(s, j, providers, open, out);
    if (open.empty())
        return out;
    if (o.dry_run) {
        planned(s, dir, stem, open, out);
        return out;
    }
    if (s.left_out && !providers) {
        end_run(s, false);
        return {};
    }
    int left_out_before = s.left_out;
    int rc = run_search(o, &j.v, providers);
    if (interrupted())
        return out;
    leave_out_failing(s);
    if (s.left_out && rc == LVSF_ERR_INVALID_ARG &&
        std::string_view(lvsubfetch_last_error()).starts_with("search_ex: no requested provider can use")) {
        end_run(s, true);
        return {};
    }
    bool answered = all_answered(left_out_before, s.left_out);
    int n = lvsubfetch_result_count();
    std::vector<job_result> found;
    if (n == 0 && (rc == LVSF_OK || rc == LVSF_ERR_EMPTY || rc == LVSF_ERR_NOT_FOUND)) {
        found.push_back({outcome::not_found, EXIT_LIBRARY, "not found"});
        labelled(found.back(), s, open);
    } else if (n == 0) {
        found.push_back(library_failed(rc));
    } else {
        choose_and_fetch(s, j, dir, stem, open, any_held, found);
    }
    remember(s, j, providers, answered, found);
    out.insert(out.end(), found.begin(), found.end());
    return out;
}

// The subtitles wanted for each video: one per item of --lang, its "a|b"
// alternatives in order (repeated languages dropped), or one of any
// language; with --pick one, skipped when any language asked for has a subtitle.
std::vector<slot> wanted_slots(const options &o)
{
    std::vector<slot> slots;
    std::vector<std::string> seen;
    for (const std::string &item : o.lang ? comma_items(*o.lang) : std::vector<std::string>{}) {
        slot want;
        for (const std::string &code : split_items(item, '|')) {
            std::string tag = lvsubfetch_lang_tag(code.c_str());
            if (code.empty() || std::find(seen.begin(), seen.end(), tag) != seen.end())
                continue;
            seen.push_back(tag);
            want.code += (want.code.empty() ? "" : "|") + code;
            want.tags.push_back(tag);
        }
        if (!want.tags.empty())
            slots.push_back(want);
    }
    if (o.pick >= 0 && !slots.empty())
        return {{o.lang ? *o.lang : "", seen}};
    return slots.empty() ? std::vector<slot>{{"", {}}} : slots;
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

const char *const k_outcomes[] = {"written", "skipped", "not_found", "failed", "planned"};

void print_json_line(const job &j, const job_result &r)
{
    std::string doc = "{";
    append_member(doc, "name", j.shown);
    append_member(doc, "path", j.v.source);
    append_member(doc, "lang", r.asked);
    append_member(doc, "outcome", k_outcomes[static_cast<int>(r.kind)]);
    append_member(doc, "file", r.file);
    append_member(doc, "provider", r.provider);
    append_member(doc, "language", r.language);
    append_member(doc, "reason", r.reason);
    if (r.measured)
        doc += ",\"sync\":{" + fit_members(r.fit) + ",\"shifted\":" + (r.shifted ? "true" : "false") + "}";
    std::printf("%s}\n", doc.c_str());
}

choice_rules rules_of(const options &o)
{
    choice_rules rules;
    rules.hi = o.hi ? 1 : o.no_hi ? -1 : 0;
    rules.min_match = !o.match || *o.match == "any" ? 0 : *o.match == "hash" ? LVSF_MATCH_HASH : LVSF_MATCH_IMDB;
    return rules;
}

// How a video fared over its subtitles: failed, not found, planned, written,
// skipped, the first that one of them has, in that order.
outcome overall(const std::vector<job_result> &results, int &code)
{
    for (outcome kind : {outcome::failed, outcome::not_found, outcome::planned, outcome::written, outcome::skipped})
        for (const job_result &r : results)
            if (r.kind == kind) {
                code = r.code;
                return kind;
            }
    code = EXIT_OK;
    return outcome::skipped;
}

// What names one video however it is reached: the real path of a local
// one (links and "./" resolved), the URL of a remote one.
std::string identity(const job &j)
{
    std::string real = j.v.remote ? "" : real_path(j.v.source);
    return real.empty() ? j.v.source : real;
}

nothing_found memory_of(const options &o)
{
    // The memory is of what the services answered: an offline table is not one.
    if (o.no_cache || o.offline)
        return {};
    return load_nothing_found(nothing_found_path(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")));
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
    int unreadable = 0;
    std::vector<job> jobs = collect(o, unreadable);
    if (jobs.empty()) {
        std::fprintf(stderr, "lvsubfetch: no videos to look for\n");
        return EXIT_LIBRARY;
    }
    run_state s{o, wanted_slots(o), rules_of(o), 0, {}, {}, false, memory_of(o), {},
                static_cast<int64_t>(std::time(nullptr)), o.retry_after ? parse_duration(*o.retry_after) : 86400};
    bool hinted = false;
    int counts[5] = {0, 0, 0, 0, 0};
    int subtitles_written = 0;
    int last_code = EXIT_OK;
    std::string stopped; // why the run stopped before its last video
    std::map<std::string, size_t> done; // the videos of this run by identity, with their place
    for (size_t i = 0; i < jobs.size() && !interrupted() && stopped.empty(); i++) {
        std::vector<job_result> results;
        auto first = jobs[i].reason.empty() ? done.emplace(identity(jobs[i]), i) : std::pair{done.end(), true};
        if (!first.second) {
            std::string why = "already done in this run, as [" + std::to_string(first.first->second + 1) + "/" +
                              std::to_string(jobs.size()) + "]";
            results.push_back({outcome::skipped, EXIT_OK, "skipped (" + why + ")"});
            results.back().reason = why;
        } else {
            results = get_one(s, jobs[i]);
            // The lines follow the order of --lang, whatever was skipped before the search.
            std::stable_sort(results.begin(), results.end(), [](const job_result &a, const job_result &b) {
                return (a.slots.empty() ? SIZE_MAX : a.slots[0]) < (b.slots.empty() ? SIZE_MAX : b.slots[0]);
            });
        }
        if (s.ended) {
            // The videos not looked for count as failed.
            counts[static_cast<int>(outcome::failed)] += static_cast<int>(jobs.size() - i);
            last_code = EXIT_LIBRARY;
            break;
        }
        if (interrupted()) {
            // What a cancelled call left undone is no failure of the video's.
            std::erase_if(results, [](const job_result &r) { return r.kind == outcome::failed; });
            if (results.empty())
                break;
        }
        counts[static_cast<int>(overall(results, last_code))]++;
        for (const job_result &r : results) {
            subtitles_written += r.kind == outcome::written;
            std::string name = printable(jobs[i].shown) + (r.label.empty() ? "" : " (" + printable(r.label) + ")");
            if (o.json)
                print_json_line(jobs[i], r);
            else
                std::fprintf(r.kind == outcome::failed ? stderr : stdout, "[%zu/%zu] %s: %s%s\n", i + 1,
                             jobs.size(), name.c_str(), r.kind == outcome::failed ? "failed: " : "", r.text.c_str());
            flush_stdout();
            // The hints of the first library failure hold for the rest of the run.
            if (r.library_code && !hinted) {
                hinted = true;
                print_hints(r.library_code, r.library_text, o);
            }
            if (r.no_space && i + 1 < jobs.size())
                stopped = "no space left to write; the other " + std::to_string(jobs.size() - i - 1) +
                          " videos are not searched";
            else if (r.no_space)
                stopped = "no space left to write";
        }
    }
    save_nothing_found(s.memory, s.now, std::max(k_kept_seconds, s.retry_after));
    if (interrupted())
        return interrupted_exit();
    if (!stopped.empty())
        std::fprintf(stderr, "lvsubfetch: stopped: %s\n", stopped.c_str());
    if (o.json) {
        std::string why = "null";
        if (!stopped.empty()) {
            why.clear();
            append_json_string(why, stopped);
        }
        std::printf("{\"summary\":{\"videos\":%zu,\"written\":%d,\"skipped\":%d,\"not_found\":%d,\"failed\":%d,"
                    "\"planned\":%d,\"subtitles_written\":%d,\"stopped\":%s}}\n",
                    jobs.size(), counts[0], counts[1], counts[2], counts[3], counts[4], subtitles_written, why.c_str());
    } else if (jobs.size() > 1) {
        std::string more = o.dry_run ? ", " + std::to_string(counts[4]) + " to search" : "";
        if (subtitles_written != counts[0])
            more += "; " + std::to_string(subtitles_written) + " subtitles written";
        if (!stopped.empty())
            more += "; stopped: no space left to write";
        std::printf("%zu videos: %d written, %d skipped, %d not found, %d failed%s\n", jobs.size(), counts[0],
                    counts[1], counts[2], counts[3], more.c_str());
    }
    if (!stopped.empty())
        return EXIT_IO;
    int code = jobs.size() == 1 ? last_code : counts[2] || counts[3] ? EXIT_LIBRARY : EXIT_OK;
    // A folder left unread fails a run that would have succeeded.
    return code == EXIT_OK && unreadable ? EXIT_LIBRARY : code;
}
