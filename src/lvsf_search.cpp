#include "lvsf_search.h"

void lvsf_search_shutdown() {}
