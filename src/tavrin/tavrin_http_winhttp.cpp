#include "tavrin/tavrin_http_winhttp.h"

// This build has no system HTTP stack to offer.
const tavrin_http *tavrin_http_winhttp()
{
    return nullptr;
}
