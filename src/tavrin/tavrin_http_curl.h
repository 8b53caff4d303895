// The built-in libcurl backend.
#pragma once

#include "tavrin_http.h"

// The libcurl backend table (static, struct_size 32, abi 1).
const tavrin_http *tavrin_http_curl();
