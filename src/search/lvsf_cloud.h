// Cloud key-value client: write arming, per-title subtitle selection and
// sharing a downloaded subtitle.
#pragma once

// Cloud writes are no longer armed (shutdown hook).
void lvsf_cloud_disarm();
