// Which results of the last search a video's subtitle is taken from.
#pragma once

#include <string>
#include <vector>

struct choice_rules {
    int hi = 0;        // 1 hearing-impaired results first, -1 none of them, 0 the ranking's order
    int min_match = 0; // LVSF_MATCH_HASH: found by hash only; LVSF_MATCH_IMDB: by hash or IMDb id; 0 any
};

// The results of the last search whose lvsubfetch_result_language_tag is tag
// and that rules accept, best first; "" takes every result of a known
// language ("und" is unknown).
std::vector<int> candidates(const std::string &tag, const choice_rules &rules);
