/*
 * Keeps a text file of searches that found nothing, each line a time in seconds, a space and a
 * key. Loading fills a map from key to time, and saving writes it back only if it is marked as
 * changed, dropping old entries on the way. The key is built from the video, languages, providers
 * and replaced hosts, so a change in any of these makes it a different search. Trouble with the
 * file gives a warning and does not stop the run.
 */
#include "nothing_found.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "output_name.h"
#include "text.h"

namespace {

const char k_header[] = "lvsubfetch nothing-found 1";

void warn(const std::string &path, const std::string &what)
{
    std::fprintf(stderr, "lvsubfetch: warning: %s: %s\n", printable(path).c_str(), what.c_str());
}

} // namespace

std::string nothing_found_path(const char *xdg_cache_home, const char *home)
{
    // A relative XDG_CACHE_HOME is passed over, and the path falls back to HOME.
    if (xdg_cache_home && *xdg_cache_home == '/')
        return std::string(xdg_cache_home) + "/lvsubfetch/nothing-found";
    if (home && *home)
        return std::string(home) + "/.cache/lvsubfetch/nothing-found";
    return "";
}

nothing_found load_nothing_found(const std::string &path)
{
    nothing_found memory{path, {}, false};
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened, as on a first run, gives an empty memory without a warning.
    if (!in)
        return memory;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (number == 1 && line == k_header)
            continue;
        size_t space = line.find(' ');
        char *end = nullptr;
        errno = 0;
        // A first line other than the header gets -1 and so fails the test below, as does a line
        // without a space.
        long long when = number == 1 || space == std::string::npos ? -1 : std::strtoll(line.c_str(), &end, 10);
        // The number must end exactly at the first space and a key must follow: "1700000000 abc"
        // passes, "17x abc" and "1700000000 " do not.
        if (when < 0 || errno || end != line.c_str() + space || space + 1 == line.size()) {
            warn(path, "line " + std::to_string(number) + " is not of this program's memory of searches that " +
                           "found nothing; the file is ignored and will be replaced");
            memory.found.clear();
            // Marks the memory as changed so that the next save replaces the damaged file even if
            // no search is added.
            memory.changed = true;
            return memory;
        }
        memory.found[line.substr(space + 1)] = when;
    }
    return memory;
}

void save_nothing_found(const nothing_found &memory, int64_t now, int64_t keep)
{
    if (!memory.changed || memory.path.empty())
        return;
    std::string text = std::string(k_header) + "\n";
    // An entry exactly keep seconds old stays: with keep 3600, one of age 3600 is written and one
    // of age 3601 is dropped.
    for (const auto &[key, when] : memory.found)
        if (now - when <= keep)
            text += std::to_string(when) + " " + key + "\n";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(memory.path).parent_path(), ec);
    write_outcome written =
        write_file(memory.path, reinterpret_cast<const unsigned char *>(text.data()), text.size(), true);
    if (ec || written.code)
        warn(memory.path, "the searches that found nothing are not kept: " +
                              (written.code ? written.message : ec.message()));
}

std::string nothing_found_key(const video &v, const std::string &lang, int providers,
                              const std::vector<std::pair<int, std::string>> &hosts)
{
    // FNV-1a of the name and of the replaced hosts keeps the line short and one line.
    uint64_t fnv = 1469598103934665603ULL;
    auto mix = [&fnv](const std::string &text) {
        // The added newline marks where each text ends, so that "ab" then "c" does not mix the
        // same bytes as "a" then "bc".
        for (unsigned char c : text + "\n")
            fnv = (fnv ^ c) * 1099511628211ULL;
    };
    mix(v.name);
    for (const auto &[provider, url] : hosts)
        mix(std::to_string(provider) + "=" + url);
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fnv));
    // The key may contain spaces because load_nothing_found splits a line at its first space only.
    return v.hash_osdb + " " + std::to_string(v.size) + " " + (lang.empty() ? "*" : lang) + " " +
           std::to_string(providers) + " " + text;
}

int64_t parse_duration(const std::string &text)
{
    char *end = nullptr;
    errno = 0;
    // The first character has to be a digit, since strtoll alone would also accept leading blanks
    // and a sign.
    long long n = text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::strtoll(text.c_str(), &end, 10);
    // The limit applies to n before the unit: at most 3153600000, which even times 86400 fits
    // easily in 64 bits. Returning here also means end is set by the time it is read below.
    if (n < 0 || errno || n > 100LL * 365 * 86400)
        return -1;
    std::string unit = end;
    // "2h" gives 7200 and "90" gives 90; an unknown unit such as "1w" gets scale 0 and so returns
    // -1.
    int64_t scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : unit == "d" ? 86400 : 0;
    return scale ? n * scale : -1;
}
