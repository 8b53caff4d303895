/*
 * Builds the stall URL and the served movie answer up front, then points provider hosts at either
 * one through lvsubfetch_set_host.
 */
#include "stalled_providers.h"

#include "fixtures.h"
#include "lvsubfetch.h"

namespace lvsf_test {

StalledProviders::StalledProviders(int stall_seconds)
    : stalled(server.url("/stall/" + std::to_string(stall_seconds)))
{
    dir.write("subtitles/movie/tt7654321.json", service_answer("stremio-movie.json"));
}

bool StalledProviders::stall(std::initializer_list<int> providers) const
{
    // Stops at the first refused host; those before it already point at the stall.
    for (int p : providers)
        if (lvsubfetch_set_host(p, stalled.c_str()) != LVSF_OK)
            return false;
    return true;
}

bool StalledProviders::answer_stremio() const
{
    return lvsubfetch_set_host(LVSF_P_STREMIO_OSDB, server.url("/files").c_str()) == LVSF_OK;
}

} // namespace lvsf_test
