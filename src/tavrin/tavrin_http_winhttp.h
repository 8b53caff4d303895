// The backend of platforms with a system HTTP stack; none in this build.
#pragma once

#include "tavrin_http.h"

const tavrin_http *tavrin_http_winhttp();
