// How well each result fits the video a request names, by its names and by
// what its service says of it: the "fit" of the results JSON and the fit
// keys of the ranking.
#pragma once

#include <cstdint>
#include <string>

#include "base/lvsf_release.h"
#include "lvsubfetch.h" // lvsf_result::fit holds an LVSF_FIT_* value

struct lvsf_query;
struct lvsf_result;

// What a request says of its video.
struct lvsf_fit_request {
    lvsf_release video;      // its file name read, else its query, with the
                             // request's season and episode over what the text says
    std::string release_key; // its file name's lvsf_release_key; "" without one
    int64_t imdb = 0;        // its IMDb id; 0 none
};

// The video of a request; false when the request holds neither a file name
// nor a query (then nothing is scored).
bool lvsf_fit_video(const lvsf_query &q, lvsf_fit_request *request);

// Sets each result's fit against the request and, when order, its fit_rank:
// lower first within a match method. The keys, most weight first:
// 1. agreement: the title, year and episode agree (by the file name or the
//    service's release name, or by the service's IMDb id, season and episode
//    agreeing with the request's); the names leave it open; a name says
//    another title, year, country or episode; the service says another IMDb
//    id, season or episode;
// 2. no pre-release over a retail video;
// 3. no other part of a split release than the video's;
// 4. the release: the service's release name exactly the video's name 16,
//    the group 8, source 4, resolution 2, codec 1 (of the better name).
// Without order fit_rank is 0, which leaves the ranking as by downloads.
// Once the search deadline passes or the call is cancelled nothing is
// scored: every fit is unknown, every fit_rank 0, and false.
bool lvsf_fit_results(const lvsf_fit_request &request, bool order, lvsf_result *res, int n);

// "episode", "release", "other" or "unknown".
const char *lvsf_fit_name(int fit);
