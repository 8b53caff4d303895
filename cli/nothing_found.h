// The memory of searches that found nothing: a small file under
// $XDG_CACHE_HOME/lvsubfetch/ (default ~/.cache/lvsubfetch/), so that a
// repeated run does not ask the services again too soon.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "video.h"

struct nothing_found {
    std::string path;                     // "" when there is nowhere to keep it
    std::map<std::string, int64_t> found; // key: when a search under it found nothing (seconds since 1970)
    bool changed = false;
};

// Where the memory lives; "" when neither variable is set.
std::string nothing_found_path(const char *xdg_cache_home, const char *home);
// The memory kept at path; a file that cannot be read as one is ignored with a warning.
nothing_found load_nothing_found(const std::string &path);
// Writes a changed memory back, in one rename, without the entries older than
// keep seconds; a failure is a warning.
void save_nothing_found(const nothing_found &memory, int64_t now, int64_t keep);
// The key of a video (its OpenSubtitles hash and size, and its file name,
// which the services search by too), the languages asked (as --lang spells
// them, "" for any), the providers asked and the base URLs that replace theirs.
std::string nothing_found_key(const video &v, const std::string &lang, int providers,
                              const std::vector<std::pair<int, std::string>> &hosts);
// Seconds from "N", "Ns", "Nm", "Nh" or "Nd"; -1 when text is none of them.
int64_t parse_duration(const std::string &text);
