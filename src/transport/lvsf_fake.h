// Offline transport: the tavrin offline backend (tavrin/tavrin_http_offline)
// over a directory, recording the last request and counting requests.
#pragma once

#include <cstddef>

#include "tavrin_http.h"

// Releases the previous offline state and loads dir; the backend table, or
// nullptr with the last error set. *ok_out is 1 on success, else 0.
const tavrin_http *lvsf_fake_http(const char *dir, int *ok_out);
// Loads dir and installs the offline backend; an lvsf_error code.
int lvsf_fake_install(const char *dir);
// Frees the routes and the recordings, forgets the directory and the count.
void lvsf_fake_free();
// The last request: URL, body and header lines as JSON ("" and "{}" before one).
const char *lvsf_fake_last_url();
const char *lvsf_fake_last_body();
const char *lvsf_fake_last_headers();
// Requests answered since the directory was loaded.
int lvsf_fake_request_count();
