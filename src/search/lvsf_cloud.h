// Cloud key-value client: write arming, per-title subtitle selection and
// sharing a downloaded subtitle.
#pragma once

#include <cstddef>

// Cloud writes are no longer armed (shutdown hook).
void lvsf_cloud_disarm();
// Arms cloud writes (flag non-zero) or disarms them; the new state.
int lvsf_cloud_arm(int flag);
// The per-title selection of enabled subtitle tracks: lvsf_error codes.
int lvsf_cloud_set_enabled(const char *user_id, int profile, const char *imdb_id, int season,
                           int episode, const char *track_ids_csv);
int lvsf_cloud_get_enabled(const char *user_id, int profile, const char *imdb_id, int season,
                           int episode, char *out_csv, size_t out_cap);
// Shares downloaded result index for the title; its URL into out_url.
int lvsf_cloud_share(int index, const char *imdb_id, int season, int episode, char *out_url,
                     size_t out_cap);
