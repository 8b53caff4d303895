// Which results of the last search a video's subtitle is taken from.
#pragma once

#include <string>
#include <vector>

// The language tag of a result (lvsubfetch_result_language_tag); "und" unknown.
std::string result_tag(int index);
// The results of the last search in the language of tag, best first; "" takes
// every result of a known language.
std::vector<int> candidates(const std::string &tag);
