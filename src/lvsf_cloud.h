// Cloud key-value client, per-title selection and sharing.
#pragma once

// Cloud writes are no longer armed (shutdown hook).
void lvsf_cloud_disarm();
