#include "search/lvsf_fit.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "transport/lvsf_http.h"

namespace {

enum class agreement { agree, unnamed, other };

using word_list = std::vector<std::string_view>;

// A title's words without "and" after the first, a leading "the" and a
// trailing country ("us", "uk").
word_list title_words(std::string_view title)
{
    word_list words;
    size_t at = 0;
    while (at < title.size()) {
        size_t end = title.find(' ', at);
        if (end == std::string_view::npos)
            end = title.size();
        std::string_view word = title.substr(at, end - at);
        if (word == "vs")
            word = "v";
        if (word != "and" || words.empty()) // "superman and lois", "superman & lois"
            words.push_back(word);
        at = end + 1;
    }
    if (words.size() > 1 && words.front() == "the")
        words.erase(words.begin());
    if (words.size() > 1 && (words.back() == "us" || words.back() == "uk"))
        words.pop_back();
    return words;
}

std::string joined(const word_list &words, size_t from, size_t count)
{
    std::string s;
    for (size_t i = from; i < from + count; i++)
        s += words[i];
    return s;
}

// Equal without the spaces ("endersgame", "enders game"); the shorter of
// two words or more begins or ends the longer ("agents of shield"); or the
// longer is the shorter behind a short group word ("exq-manofsteel").
bool same_title(const word_list &a, const word_list &b)
{
    const std::string ka = joined(a, 0, a.size()), kb = joined(b, 0, b.size());
    if (ka == kb)
        return true;
    const word_list &x = ka.size() > kb.size() ? b : a, &y = ka.size() > kb.size() ? a : b;
    const std::string &shorter = ka.size() > kb.size() ? kb : ka;
    if (y.size() >= 2 && y[0].size() <= 4 && shorter.size() >= 6 && joined(y, 1, y.size() - 1) == shorter)
        return true;
    if (x.size() < 2 || x.size() > y.size())
        return false;
    return joined(y, 0, x.size()) == shorter || joined(y, y.size() - x.size(), x.size()) == shorter;
}

// Whether a name reads as a release: more than a bare title ("1953766280",
// "shooter-1" name nothing).
bool release_like(const lvsf_release &r)
{
    return r.year || r.season || r.episode || !r.group.empty() || r.source != lvsf_source::none ||
           r.resolution || r.codec != lvsf_codec_kind::none;
}

// Whether every word of a name's title stands, in order, in the video's
// ("steel" of "man of steel"): it names no other title.
bool fragment(const word_list &video_title, const word_list &name)
{
    size_t at = 0;
    for (std::string_view word : name) {
        while (at < video_title.size() && video_title[at] != word)
            at++;
        if (at++ >= video_title.size())
            return false;
    }
    return true;
}

agreement title_agreement(const word_list &video_title, const lvsf_release &r)
{
    if (video_title.empty() || r.title.empty())
        return agreement::unnamed;
    const word_list words = title_words(r.title);
    if (same_title(video_title, words))
        return agreement::agree;
    return release_like(r) && !fragment(video_title, words) ? agreement::other : agreement::unnamed;
}

// Of the episode the video is (a movie has none: nothing to agree on).
agreement episode_agreement(const lvsf_release &video, const lvsf_release &r)
{
    if (!video.episode && !video.season)
        return agreement::agree;
    if (video.season && r.season && video.season != r.season)
        return agreement::other;
    if (!video.episode)
        return r.season ? agreement::agree : agreement::unnamed;
    if (!r.episode)
        return agreement::unnamed;
    if (r.episode == video.episode && r.episode_last == video.episode_last)
        return r.season || !video.season ? agreement::agree : agreement::unnamed;
    if (r.episode <= video.episode_last && video.episode <= r.episode_last)
        return agreement::unnamed; // one half of a double episode
    return agreement::other;
}

agreement overall(const lvsf_release &video, const word_list &video_title, const lvsf_release &r)
{
    agreement t = title_agreement(video_title, r);
    agreement e = episode_agreement(video, r);
    if (t == agreement::other || e == agreement::other || (video.year && r.year && video.year != r.year) ||
        (!video.country.empty() && !r.country.empty() && video.country != r.country))
        return agreement::other;
    return t == agreement::agree && e == agreement::agree ? agreement::agree : agreement::unnamed;
}

// 8 for the group, 4 the source, 2 the resolution, 1 the codec.
int release_score(const lvsf_release &video, const lvsf_release &r)
{
    int score = 0;
    if (!video.group.empty() && video.group == r.group)
        score += 8;
    if (video.source != lvsf_source::none && video.source == r.source)
        score += 4;
    if (video.resolution && video.resolution == r.resolution)
        score += 2;
    if (video.codec != lvsf_codec_kind::none && video.codec == r.codec)
        score += 1;
    return score;
}

// How one name (a file name or a service's release name) fits the video.
struct name_fit {
    agreement a = agreement::unnamed;
    int score = 0;
    int part = 0;
    bool prerelease = false;
    bool exact = false; // the name is the video's file name
};

int strength(agreement a)
{
    return a == agreement::agree ? 2 : a == agreement::unnamed ? 1 : 0;
}

// The request's IMDb id against the service's (the movie, the episode or
// its series).
agreement imdb_agreement(int64_t imdb, const lvsf_facts &f)
{
    if (!imdb || (!f.imdb && !f.imdb_parent))
        return agreement::unnamed;
    return imdb == f.imdb || imdb == f.imdb_parent ? agreement::agree : agreement::other;
}

// The service's season and episode against the video's: agree when they
// name all the video has (a movie has none).
agreement episode_facts(const lvsf_release &video, const lvsf_facts &f)
{
    if ((video.season && f.season && video.season != f.season) ||
        (video.episode && f.episode && (f.episode < video.episode || f.episode > video.episode_last)))
        return agreement::other;
    if ((video.season && !f.season) || (video.episode && !f.episode))
        return agreement::unnamed;
    return agreement::agree;
}

// The service's title ("\"Show\" Episode" of an episode: the show) and
// year against the video's.
bool same_title_fact(const word_list &video_title, std::string_view title)
{
    if (title.size() > 1 && title[0] == '"' && title.find('"', 1) != std::string_view::npos)
        title = title.substr(1, title.find('"', 1) - 1);
    const std::string read = lvsf_read_release(title).title;
    return !read.empty() && same_title(video_title, title_words(read));
}

struct scored {
    int fit, rank;
};

// titled_fact: the service's title is the video's.
scored score_result(const lvsf_fit_request &v, const name_fit &file, const name_fit *release,
                    const lvsf_facts &f, bool titled_fact)
{
    const name_fit &best = !release || strength(file.a) > strength(release->a) ||
                                   (file.a == release->a && file.score >= release->score)
                               ? file
                               : *release;
    const agreement id = imdb_agreement(v.imdb, f), episode = episode_facts(v.video, f);
    // The service's year of the film counts as a name's unless its IMDb id is the request's.
    const bool other_year = v.video.year && f.year && v.video.year != f.year && id != agreement::agree;
    const agreement facts = id == agreement::agree ? episode : agreement::unnamed;
    const bool titled = titled_fact && !other_year && episode == agreement::agree;
    const agreement names = other_year ? agreement::other : best.a;
    int tier; // 0 agrees, 1 leaves it open, 2 names another, 3 the service says another
    if (id == agreement::other || episode == agreement::other)
        tier = 3;
    else if (facts == agreement::agree || names == agreement::agree)
        tier = 0;
    else if (names == agreement::unnamed)
        tier = titled ? 0 : 1;
    else
        tier = titled ? 1 : 2;
    const int part = file.part ? file.part : release ? release->part : 0;
    const bool other_part = v.video.part && part && part != v.video.part;
    const int score = best.score + (release && release->exact ? 16 : 0);
    scored out;
    out.fit = tier >= 2 ? LVSF_FIT_OTHER
              : tier == 1 ? LVSF_FIT_UNKNOWN
              : score >= 8 && !other_part ? LVSF_FIT_RELEASE
                                          : LVSF_FIT_EPISODE;
    out.rank = 1 + tier * 256 + (best.prerelease ? 128 : 0) + (other_part ? 64 : 0) + (63 - score);
    return out;
}

} // namespace

bool lvsf_fit_video(const lvsf_query &q, lvsf_fit_request *request)
{
    const char *text = q.filename && *q.filename ? q.filename : q.query && *q.query ? q.query : nullptr;
    if (!text)
        return false;
    lvsf_release &video = request->video;
    video = lvsf_read_release(text);
    if (q.season > 0)
        video.season = q.season;
    if (q.episode > 0 && q.episode != video.episode) {
        video.episode = q.episode;
        video.episode_last = q.episode;
    }
    request->release_key = q.filename && *q.filename ? lvsf_release_key(q.filename) : std::string();
    char digits[16];
    request->imdb = q.imdb_id && lvsf_imdb_digits(q.imdb_id, digits, sizeof digits)
                        ? std::strtoll(digits, nullptr, 10)
                        : 0;
    return true;
}

bool lvsf_fit_results(const lvsf_fit_request &request, bool order, lvsf_result *res, int n)
{
    const lvsf_release &video = request.video;
    const word_list video_title = title_words(video.title);
    // Answers repeat names (one release in several languages, providers,
    // match methods, as a file name and as a release name): each distinct
    // stem is read once.
    std::unordered_map<std::string_view, name_fit> seen;
    seen.reserve(static_cast<size_t>(n) * 2);
    lvsf_release_scratch scratch;
    auto fit_of = [&](std::string_view name) -> const name_fit * {
        auto [at, fresh] = seen.try_emplace(lvsf_release_stem(name));
        if (fresh) {
            if (lvsf_deadline_left() == 0)
                return nullptr;
            const lvsf_release r = lvsf_read_release(name, scratch);
            at->second.a = overall(video, video_title, r);
            at->second.score = release_score(video, r);
            at->second.part = r.part;
            at->second.prerelease = lvsf_prerelease(r.source) && !lvsf_prerelease(video.source);
            at->second.exact = !request.release_key.empty() && r.title == video.title && r.group == video.group &&
                               lvsf_release_key(name) == request.release_key;
        }
        return &at->second;
    };
    std::unordered_map<std::string_view, bool> titles; // the service's titles: the video's?
    for (int i = 0; i < n; i++) {
        lvsf_result &r = res[i];
        const lvsf_facts &f = r.facts;
        const name_fit *file = fit_of(r.filename ? r.filename : "");
        const name_fit *release = f.release ? fit_of(f.release) : nullptr;
        if (!file || (f.release && !release)) {
            for (int k = 0; k < n; k++)
                res[k].fit = res[k].fit_rank = 0;
            return false;
        }
        bool titled = false;
        if (f.title && !video_title.empty()) {
            auto [at, fresh] = titles.try_emplace(f.title, false);
            if (fresh)
                at->second = same_title_fact(video_title, f.title);
            titled = at->second;
        }
        const scored s = score_result(request, *file, release, f, titled);
        r.fit = s.fit;
        r.fit_rank = order ? s.rank : 0;
    }
    return true;
}

const char *lvsf_fit_name(int fit)
{
    switch (fit) {
    case LVSF_FIT_OTHER:
        return "other";
    case LVSF_FIT_EPISODE:
        return "episode";
    case LVSF_FIT_RELEASE:
        return "release";
    default:
        return "unknown";
    }
}
