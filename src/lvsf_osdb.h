// OpenSubtitles XML-RPC provider.
#pragma once

#include <cstddef>

// Forgets the login token (hook of set_host, backend installation and shutdown).
void lvsf_osdb_reset();
// 1 when a downloaded text of at most 4096 bytes is the service's
// VIP-membership placeholder instead of a subtitle, else 0.
int lvsf_is_vip_nag(const char *data, size_t len);
