// The release-name reader: a video's or a subtitle's file name split into
// title, year, season and episode, release group, source, resolution, video
// codec, part of a split release and a country after the title.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class lvsf_source {
    none,
    bluray,
    web_dl,
    webrip,
    hdtv,
    dvd,
    // pre-releases
    r5,
    r6,
    cam,
    telesync,
    telecine,
    screener,
};

enum class lvsf_codec_kind { none, h264, h265, xvid };

struct lvsf_release {
    std::string title;   // lower-case ASCII words joined by single spaces; "" none
    int year = 0;        // 0 none
    int season = 0;      // 0 none
    int episode = 0;     // first episode; 0 none
    int episode_last = 0; // last episode of a double one, else episode
    std::string group;   // release group, lower case; "" none
    lvsf_source source = lvsf_source::none;
    int resolution = 0;  // lines (480, 720, 1080, 2160); 0 none
    lvsf_codec_kind codec = lvsf_codec_kind::none;
    int part = 0;        // part of a split release ("cd2", "part 2"); 0 none
    std::string country; // a country after the title ("us" of "The Office (US)"); "" none
};

// Whether the source is a cinema or pre-release copy (R5, R6, CAM, TS, TC, screener).
bool lvsf_prerelease(lvsf_source source);

// The bytes of a name the reader reads: a longer one is read by its first part.
constexpr size_t lvsf_release_name_max = 1024;

// The part of a name the reader reads: without a path's directories, a known
// extension and surrounding spaces, at most its first lvsf_release_name_max
// bytes. Names of one stem read alike.
std::string_view lvsf_release_stem(std::string_view name);

// One word of a name being read.
struct lvsf_release_word {
    std::string_view text; // lower case, into the reader's copy of the name
    bool bracketed;
    bool dash_before;
    bool alone = false; // the only word of its brackets ("[fgt]")
};

// What the reader reuses from one name to the next (a ranking reads hundreds).
struct lvsf_release_scratch {
    std::string lowered;
    std::vector<lvsf_release_word> words;
    std::vector<bool> tags;
};

// Reads a file name's stem. Separators are '.', '_', ' ', '-' and brackets;
// site tags ("[eztv]", "www.site.com") and trailing language codes are
// skipped.
lvsf_release lvsf_read_release(std::string_view name);
lvsf_release lvsf_read_release(std::string_view name, lvsf_release_scratch &scratch);

// A release name's letters and digits in lower case, without directories and
// extension: equal for "Film.2010.720p-GRP.mkv" and "film 2010 720p grp".
std::string lvsf_release_key(std::string_view name);
