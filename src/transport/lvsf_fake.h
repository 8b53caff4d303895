// Offline transport: a tavrin_http backend answering from a directory of
// canned files chosen by its routes.txt, recording the last request.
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
