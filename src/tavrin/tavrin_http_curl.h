// The built-in libcurl backend.
#pragma once

#include "tavrin_http.h"

// The libcurl backend table (static, struct_size 40, abi 1, concurrent).
// Exchanges share connections, DNS answers and the CA store, on any thread.
const tavrin_http *tavrin_http_curl();
// Closes the shared connections and forgets the DNS answers and the CA store;
// exchanges still running keep theirs until they end. Safe at any time.
void tavrin_http_curl_release();
// Makes every exchange, running or to come, end once stopped() gives non-zero:
// checked before an exchange starts and at least every 25 ms while it runs,
// its host name lookup (tavrin_resolve) included.
// stopped must be safe to call from any thread; nullptr removes the hook.
void tavrin_http_curl_stop_when(int (*stopped)());
