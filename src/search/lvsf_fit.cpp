#include "search/lvsf_fit.h"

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

agreement title_agreement(const word_list &video_title, const lvsf_release &r)
{
    if (video_title.empty() || r.title.empty())
        return agreement::unnamed;
    if (same_title(video_title, title_words(r.title)))
        return agreement::agree;
    return release_like(r) ? agreement::other : agreement::unnamed;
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
    if (t == agreement::other || e == agreement::other || (video.year && r.year && video.year != r.year))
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

} // namespace

bool lvsf_fit_video(const lvsf_query &q, lvsf_release *video)
{
    const char *text = q.filename && *q.filename ? q.filename : q.query && *q.query ? q.query : nullptr;
    if (!text)
        return false;
    *video = lvsf_read_release(text);
    if (q.season > 0)
        video->season = q.season;
    if (q.episode > 0 && q.episode != video->episode) {
        video->episode = q.episode;
        video->episode_last = q.episode;
    }
    return true;
}

bool lvsf_fit_results(const lvsf_release &video, bool order, lvsf_result *res, int n)
{
    const word_list video_title = title_words(video.title);
    struct scored {
        int fit, rank;
    };
    // Answers repeat names (one release in several languages, providers,
    // match methods): each distinct name is read once.
    std::unordered_map<std::string_view, scored> seen;
    seen.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        lvsf_result &r = res[i];
        const std::string_view file = r.filename ? r.filename : "";
        auto [at, fresh] = seen.try_emplace(file, scored{});
        if (fresh && lvsf_deadline_left() == 0) {
            for (int k = 0; k < n; k++)
                res[k].fit = res[k].fit_rank = 0;
            return false;
        }
        if (fresh) {
            const lvsf_release name = lvsf_read_release(file);
            const agreement a = overall(video, video_title, name);
            const int score = release_score(video, name);
            const int tier = a == agreement::agree ? 0 : a == agreement::unnamed ? 1 : 2;
            const int prerelease = lvsf_prerelease(name.source) && !lvsf_prerelease(video.source) ? 1 : 0;
            at->second.fit = a == agreement::other     ? LVSF_FIT_OTHER
                             : a == agreement::unnamed ? LVSF_FIT_UNKNOWN
                             : score >= 8              ? LVSF_FIT_RELEASE
                                                       : LVSF_FIT_EPISODE;
            at->second.rank = 1 + tier * 64 + prerelease * 32 + (15 - score);
        }
        r.fit = at->second.fit;
        r.fit_rank = order ? at->second.rank : 0;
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
