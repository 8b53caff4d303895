/*
 * Narrows the last search's results to indices in ranking order, which refer to that search alone.
 */
#include "choose.h"

#include <algorithm>

#include "lvsubfetch.h"

namespace {

bool match_accepted(int index, int min_match)
{
    // A hash match passes every minimum; an IMDb match fails when min_match is LVSF_MATCH_HASH.
    int method = lvsubfetch_result_match_method(index);
    return min_match == 0 || method == LVSF_MATCH_HASH || (min_match == LVSF_MATCH_IMDB && method == LVSF_MATCH_IMDB);
}

} // namespace

std::vector<int> candidates(const std::string &tag, const choice_rules &rules)
{
    std::vector<int> found;
    for (int i = 0, n = lvsubfetch_result_count(); i < n; i++) {
        std::string own = lvsubfetch_result_language_tag(i);
        if ((tag.empty() ? own != "und" : own == tag) && match_accepted(i, rules.min_match) &&
            !(rules.hi < 0 && lvsubfetch_result_hearing_impaired(i) == 1))
            found.push_back(i);
    }
    // Stable, so the ranking survives within both groups: 0, 1, 2 with only 2 flagged becomes 2,
    // 0, 1.
    if (rules.hi > 0)
        std::stable_partition(found.begin(), found.end(),
                              [](int i) { return lvsubfetch_result_hearing_impaired(i) == 1; });
    return found;
}
