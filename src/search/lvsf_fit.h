// How well each result's name fits the video a request names: the "fit" of
// the results JSON and the fit keys of the ranking.
#pragma once

#include "base/lvsf_release.h"
#include "lvsubfetch.h" // lvsf_result::fit holds an LVSF_FIT_* value

struct lvsf_query;
struct lvsf_result;

// The video of a request: its file name read, else its query, with the
// request's season and episode over what the text says. false when the
// request holds neither a file name nor a query.
bool lvsf_fit_video(const lvsf_query &q, lvsf_release *video);

// Sets each result's fit against video and, when order, its fit_rank: lower
// first within a match method (agreement, then no pre-release over a retail
// video, then release group, source, resolution, codec). Without order
// fit_rank is 0, which leaves the ranking as by downloads.
void lvsf_fit_results(const lvsf_release &video, bool order, lvsf_result *res, int n);

// "episode", "release", "other" or "unknown".
const char *lvsf_fit_name(int fit);
