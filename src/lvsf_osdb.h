// OpenSubtitles XML-RPC provider.
#pragma once

// Forgets the login token (hook of set_host, backend installation and shutdown).
void lvsf_osdb_reset();
