// Exports: arming cloud writes, the per-title track selection and sharing.
#include "base/lvsf_guard.h"
#include "lvsubfetch.h"
#include "search/lvsf_cloud.h"
#include "transport/lvsf_cancel.h"

extern "C" {

// Hands the flag on with neither a call scope nor an exception guard, unlike the three calls
// below. lvsubfetch_shutdown takes the arming back through lvsf_cloud_disarm.
LVSUBFETCH_API int lvsubfetch_arm_writes(int flag) noexcept
{
    return lvsf_cloud_arm(flag);
}

LVSUBFETCH_API int lvsubfetch_cloud_set_enabled(const char *user_id, int profile, const char *imdb_id,
                                                int season, int episode,
                                                const char *track_ids_csv) noexcept
{
    // The scope is declared outside the guard, so it is still open while an exception unwinds out
    // of the lambda and ends only after the guard has chosen the return value.
    lvsf_call_scope call;
    return lvsf_guard(LVSF_ERR_OOM, [&] {
        return lvsf_cloud_set_enabled(user_id, profile, imdb_id, season, episode, track_ids_csv);
    });
}

LVSUBFETCH_API int lvsubfetch_cloud_get_enabled(const char *user_id, int profile, const char *imdb_id,
                                                int season, int episode, char *out_csv,
                                                size_t out_cap) noexcept
{
    lvsf_call_scope call;
    // No exception may cross the C boundary: noexcept would end the process, so the guard returns
    // LVSF_ERR_OOM instead.
    return lvsf_guard(LVSF_ERR_OOM, [&] {
        return lvsf_cloud_get_enabled(user_id, profile, imdb_id, season, episode, out_csv, out_cap);
    });
}

LVSUBFETCH_API int lvsubfetch_cloud_share(int index, const char *imdb_id, int season, int episode,
                                          char *out_url, size_t out_cap) noexcept
{
    lvsf_call_scope call;
    return lvsf_guard(LVSF_ERR_OOM, [&] {
        return lvsf_cloud_share(index, imdb_id, season, episode, out_url, out_cap);
    });
}

} // extern "C"
