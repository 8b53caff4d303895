#include "choose.h"

#include "lvsubfetch.h"

std::string result_tag(int index)
{
    return lvsubfetch_result_language_tag(index);
}

std::vector<int> candidates(const std::string &tag)
{
    std::vector<int> found;
    for (int i = 0, n = lvsubfetch_result_count(); i < n; i++) {
        std::string own = result_tag(i);
        if (tag.empty() ? own != "und" : own == tag)
            found.push_back(i);
    }
    return found;
}
