#include "lvsf_osdb.h"

void lvsf_osdb_reset() {}
